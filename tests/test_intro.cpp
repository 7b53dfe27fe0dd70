// Intro: text meshes, scene model checks, the renderer and the word script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "intro/intro_local.h"
#include "support.h"

namespace {

// Lets a unique_ptr own an Allegro bitmap, so each test's bitmap is destroyed on every way out,
// including a failed ASSERT that returns early.
struct bitmap_deleter {
    void operator()(BITMAP *b) const { destroy_bitmap(b); }
};
using bitmap_ptr = std::unique_ptr<BITMAP, bitmap_deleter>;

// Builds a cleared 16-bit bitmap and sets only the listed pixels to one colour. The mesh tests
// treat every pixel left at the cleared value as empty.
bitmap_ptr pixels(int w, int h, std::initializer_list<std::pair<int, int>> set, int colour)
{
    bitmap_ptr bmp(create_bitmap_ex(16, w, h));
    clear_bitmap(bmp.get());
    for (auto p : set)
        putpixel(bmp.get(), p.first, p.second, colour);
    return bmp;
}

// The identity matrix keeps vertex coordinates in pixel units. The single-pixel test relies on
// this for its box spanning 0..1 in x and y.
intro_object *mesh_of(BITMAP *bmp)
{
    MATRIX_f m = identity_matrix_f;
    return intro_object_from_bitmap(bmp, &m);
}

// Copies the object's linked polygon list into a vector so the tests can use range-for loops and
// count entries.
std::vector<intro_polygon *> polygons_of(const intro_object *o)
{
    std::vector<intro_polygon *> list;
    for (intro_polygon *p = o->polygons; p; p = p->next)
        list.push_back(p);
    return list;
}

// A closed surface wound consistently has every edge once in each direction.
void expect_closed(const intro_object *o)
{
    // Edges are keyed by the ordered pair of vertex pointers, so corners count as shared only when
    // they are the same vertex object. The rule checked is that each directed edge appears once
    // and its reverse appears once too.
    std::map<std::pair<intro_vertex *, intro_vertex *>, int> edges;
    for (intro_polygon *p : polygons_of(o))
        for (int k = 0; k < p->n; k++)
            edges[{p->vertices[k], p->vertices[(k + 1) % p->n]}]++;
    for (const auto &e : edges) {
        EXPECT_EQ(e.second, 1) << "edge used twice in one direction";
        auto back = edges.find({e.first.second, e.first.first});
        EXPECT_TRUE(back != edges.end() && back->second == 1) << "open or inverted edge";
    }
}

// Each corner is divided by n before it is added. For a square face with corners (0,0), (1,0),
// (1,1) and (0,1), this gives (0.5, 0.5).
void centroid(const intro_polygon *p, float *x, float *y, float *z)
{
    *x = *y = *z = 0;
    for (int k = 0; k < p->n; k++) {
        *x += p->vertices[k]->x / p->n;
        *y += p->vertices[k]->y / p->n;
        *z += p->vertices[k]->z / p->n;
    }
}

} // namespace

TEST(IntroMesh, SinglePixelIsAClosedOutwardBox)
{
    int colour = makecol16(200, 100, 40);
    bitmap_ptr bmp = pixels(1, 1, {{0, 0}}, colour);
    intro_object *o = mesh_of(bmp.get());
    ASSERT_NE(o, nullptr);
    // One pixel gives a box: 8 corners and 6 faces, with each face on a plane of its own.
    EXPECT_EQ(o->vertex_count, 8);
    EXPECT_EQ(o->polygon_count, 6);
    EXPECT_EQ(o->plane_count, 6);
    expect_closed(o);

    // The expected colour is decoded from the packed 16-bit value, not taken from the requested
    // 200, 100, 40, so any precision lost in packing does not fail the test.
    rgb8 want = colour_of(16, colour);
    for (intro_vertex *v = o->vertices; v; v = v->next)
        EXPECT_EQ((std::vector<int>{v->r, v->g, v->b}), (std::vector<int>{want.r, want.g, want.b}));

    // The box spans (0..1, 0..1, -1..1); every face must look away from its centre.
    for (intro_polygon *p : polygons_of(o)) {
        ASSERT_NE(p->plane, nullptr);
        float cx, cy, cz;
        centroid(p, &cx, &cy, &cz);
        // This is the face normal dotted with the offset of the centroid from the box centre (0.5,
        // 0.5, 0). For the face at z = 1 with normal (0, 0, 1) it gives 1; for the face at x = 1
        // it gives 0.5. The 0.4 threshold therefore holds for any outward unit normal.
        float out = p->plane->nx * (cx - 0.5f) + p->plane->ny * (cy - 0.5f) + p->plane->nz * cz;
        EXPECT_GT(out, 0.4f);
        // The centroid must satisfy the plane equation n·p = d, which checks d as well as the
        // normal.
        EXPECT_NEAR(p->plane->nx * cx + p->plane->ny * cy + p->plane->nz * cz, p->plane->d, 1e-4);
    }
    intro_object_free(o);
}

TEST(IntroMesh, DiagonalPixelsGetBevelsInsteadOfWalls)
{
    // Covers both diagonals: the filled pixels run from top-left to bottom-right in one case and
    // from top-right to bottom-left in the other.
    const std::pair<int, int> cases[2][2] = {{{0, 0}, {1, 1}}, {{1, 0}, {0, 1}}};
    for (const auto &c : cases) {
        bitmap_ptr bmp = pixels(2, 2, {c[0], c[1]}, makecol16(255, 255, 255));
        intro_object *o = mesh_of(bmp.get());
        ASSERT_NE(o, nullptr);
        int triangles = 0, slanted = 0, front = 0;
        const intro_plane *front_plane = nullptr;
        for (intro_polygon *p : polygons_of(o)) {
            if (p->n == 3)
                triangles++;
            // A slanted face is one whose normal has a clear x part and a clear y part, which is
            // the bevel across an empty corner.
            if (std::fabs(p->plane->nx) > 0.1f && std::fabs(p->plane->ny) > 0.1f)
                slanted++;
            if (p->plane->nz > 0.9f) {
                front++;
                if (!front_plane)
                    front_plane = p->plane;
                // Faces are compared by plane pointer, so every face that looks forward must reuse
                // one plane object rather than hold equal copies.
                EXPECT_EQ(p->plane, front_plane) << "coplanar faces share one plane";
            }
        }
        // Two empty pixels, each a front and back triangle and one slanted
        // wall; the six outer walls stay square.
        EXPECT_EQ(triangles, 4);
        EXPECT_EQ(slanted, 2);
        EXPECT_EQ(front, 4);
        EXPECT_EQ(o->polygon_count, 4 + 4 + 2 + 4);
        expect_closed(o);
        intro_object_free(o);
    }
}

TEST(IntroMesh, EmptyInputsGiveEmptyObjects)
{
    // A blank bitmap, text in colour 0 and an empty string must each give an object that is not
    // null but has no vertices, polygons or planes.
    bitmap_ptr blank = pixels(4, 3, {}, 0);
    MATRIX_f m = identity_matrix_f;
    intro_object *objects[] = {
        intro_object_from_bitmap(blank.get(), &m),
        intro_object_from_text("Hi", &m, 0),
        intro_object_from_text("", &m, makecol(255, 255, 255)),
    };
    for (intro_object *o : objects) {
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->vertex_count + o->polygon_count + o->plane_count, 0);
        intro_object_free(o);
    }
}

TEST(IntroMesh, TextKeepsItsColourAndWidthUnderTheMatrix)
{
    MATRIX_f m;
    // Scaling by 2, 3 and 5 doubles x, so the width must lie within twice text_length. It may fall
    // short of that by up to four unscaled columns. Depth, which spans -1..1 before scaling, must
    // become exactly -5..5.
    get_scaling_matrix_f(&m, 2, 3, 5);
    int colour = makecol(0, 128, 255);
    intro_object *o = intro_object_from_text("Hi", &m, colour);
    ASSERT_NE(o, nullptr);
    ASSERT_GT(o->polygon_count, 0);
    rgb8 want = colour_of(16, colour);
    float max_x = 0, min_z = 0, max_z = 0;
    for (intro_vertex *v = o->vertices; v; v = v->next) {
        EXPECT_EQ(v->r, want.r);
        EXPECT_EQ(v->g, want.g);
        EXPECT_EQ(v->b, want.b);
        max_x = std::max(max_x, v->x);
        min_z = std::min(min_z, v->z);
        max_z = std::max(max_z, v->z);
    }
    EXPECT_LE(max_x, 2.0f * text_length(font, "Hi"));
    EXPECT_GT(max_x, 2.0f * (text_length(font, "Hi") - 4));
    EXPECT_FLOAT_EQ(min_z, -5);
    EXPECT_FLOAT_EQ(max_z, 5);
    expect_closed(o);
    intro_object_free(o);
}

TEST(IntroScene, PolygonArraysFollowTheCornerCount)
{
    intro_vertex *v[4];
    for (auto &x : v)
        x = intro_vertex_new();
    intro_polygon *p = intro_polygon_new();
    // A return of 0 means the corners were taken. Setting the same count again must keep the
    // screen array; a new count must rebuild it, with each screen_ptrs[i] pointing at screen[i].
    ASSERT_EQ(intro_polygon_set_vertices(p, 3, v), 0);
    V3D_f *first = p->screen;
    ASSERT_EQ(intro_polygon_set_vertices(p, 3, v + 1), 0);
    EXPECT_EQ(p->screen, first) << "same count keeps the arrays";
    EXPECT_EQ(p->vertices[0], v[1]);
    ASSERT_EQ(intro_polygon_set_vertices(p, 4, v), 0);
    EXPECT_EQ(p->n, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(p->screen_ptrs[i], &p->screen[i]);
        EXPECT_EQ(p->vertices[i], v[i]);
    }
    intro_polygon_free(p);
    // The test frees the vertices itself, separately from the polygon.
    for (auto &x : v)
        free(x);
}

TEST(IntroScene, AddRemoveKeepPolygonTotal)
{
    intro_scene *s = intro_scene_new();
    bitmap_ptr bmp = pixels(1, 1, {{0, 0}}, 1);
    intro_object *a = mesh_of(bmp.get()), *b = mesh_of(bmp.get());
    // Objects are pushed at the front, so b, added last, becomes the head. The total is 6 + 6 =
    // 12.
    intro_scene_add(s, a);
    intro_scene_add(s, b);
    EXPECT_EQ(s->polygon_total, 12);
    EXPECT_EQ(s->objects, b);
    // Removal returns 0 the first time and 1 once a is no longer in the scene. Only the successful
    // removal takes a's 6 polygons off the total.
    EXPECT_EQ(intro_scene_remove(s, a), 0);
    EXPECT_EQ(intro_scene_remove(s, a), 1);
    EXPECT_EQ(s->polygon_total, 6);
    EXPECT_EQ(s->objects, b);
    EXPECT_EQ(b->next, nullptr);
    // a is out of the scene, so freeing the scene will not reach it and the test must free it.
    intro_object_free(a);
    intro_scene_free(s);   // frees b with it
}

TEST(IntroScene, LightsOutsideTheFiveSlotsChangeNothing)
{
    intro_scene *s = intro_scene_new();
    // Setting slot 2 raises light_count to 3. A radius of 4 gives inv_radius2 = 1/4² = 1/16.
    ASSERT_EQ(intro_scene_set_light(s, 2, 1, 2, 3, 10, 20, 30, 4), 0);
    EXPECT_EQ(s->light_count, 3);
    EXPECT_FLOAT_EQ(s->lights[2].inv_radius2, 1.0f / 16);
    ASSERT_EQ(intro_scene_set_light(s, 0, 0, 0, 0, 1, 1, 1, 1), 0);
    EXPECT_EQ(s->light_count, 3) << "a lower slot never shrinks the count";

    // The whole scene struct is copied here and compared byte for byte after each refused index (5
    // and -1), which must return 1. This proves that only slots 0 to 4 are writable.
    intro_scene before = *s;
    for (int index : {5, -1}) {
        EXPECT_EQ(intro_scene_set_light(s, index, 9, 9, 9, 9, 9, 9, 9), 1);
        EXPECT_EQ(memcmp(&before, s, sizeof before), 0);
    }
    intro_scene_free(s);
}

TEST(IntroSceneDeathTest, FailedChecksStopWithCodeOne)
{
    // Each case must stop the process with exit code 1: a radius of 0.001, a colour part of 256 or
    // -1, a null vertex, a null corner, a null object and null text.
    const std::function<void()> cases[] = {
        [] { intro_scene_set_light(intro_scene_new(), 0, 0, 0, 0, 1, 1, 1, 0.001f); },
        [] { intro_scene_set_light(intro_scene_new(), 0, 0, 0, 0, 256, 1, 1, 10); },
        [] { intro_vertex_set_colour(intro_vertex_new(), 0, -1, 0); },
        [] { intro_vertex_set_position(nullptr, 0, 0, 0); },
        [] {
            intro_vertex *v[3] = {intro_vertex_new(), nullptr, intro_vertex_new()};
            intro_polygon_set_vertices(intro_polygon_new(), 3, v);
        },
        [] { intro_scene_add(intro_scene_new(), nullptr); },
        [] { intro_object_from_text(nullptr, &identity_matrix_f, 1); },
    };
    // Each case runs in a death-test child process. The anchored pattern requires the assertion
    // line to be the whole of the output.
    for (const auto &c : cases)
        EXPECT_EXIT(c(), ::testing::ExitedWithCode(1),
                    "^Assertion failed at line [0-9]+ of file .*scene\\.cpp\\.\n$");
}

namespace {

// A camera-less scene (identity camera) drawn into a 16-bit 200x200 bitmap.
struct IntroRender : ::testing::Test {
    intro_scene *scene = nullptr;
    bitmap_ptr target{create_bitmap_ex(16, 200, 200)};

    void SetUp() override
    {
        // These switches are globals shared by every test. Tests switch them off one by one, so
        // TearDown turns them all back on.
        intro_solid = intro_culling = intro_lighting = 1;
        set_projection_viewport(0, 0, 200, 200);
        scene = intro_scene_new();
        clear_bitmap(target.get());
    }
    void TearDown() override
    {
        intro_scene_free(scene);
        // Rendering with no bitmap and no scene gives back what the renderer keeps between calls,
        // such as its sort array, so no test inherits it.
        intro_render(nullptr, nullptr);
        intro_solid = intro_culling = intro_lighting = 1;
    }

    // A box of w by h pixels of one colour, scaled by s, its centre placed at (x, y, z).
    intro_object *box(int w, int h, int r, int g, int b, float s, float x, float y, float z)
    {
        bitmap_ptr bmp(create_bitmap_ex(24, w, h));
        clear_to_color(bmp.get(), makecol24(r, g, b));
        MATRIX_f centre, scale, m;
        // The box is centred on the origin before scaling, and the object's own matrix then places
        // it. For example, box(1, 1, …, 10, 0, 0, 100) spans -5..5 in x and y and 90..110 in z.
        get_translation_matrix_f(&centre, -w / 2.0f, -h / 2.0f, 0);
        get_scaling_matrix_f(&scale, s, s, s);
        matrix_mul_f(&centre, &scale, &m);
        intro_object *o = intro_object_from_bitmap(bmp.get(), &m);
        get_translation_matrix_f(&o->matrix, x, y, z);
        intro_scene_add(scene, o);
        return o;
    }

    int render()
    {
        // Bumping the frame stamp marks a new frame, so shared vertices are transformed again.
        // Calling intro_render without bumping it counts as the same frame.
        intro_frame_stamp++;
        return intro_render(target.get(), scene);
    }

    rgb8 at(int x, int y) { return colour_of(16, getpixel(target.get(), x, y)); }
};

} // namespace

TEST_F(IntroRender, SharedVerticesAreTransformedOncePerFrame)
{
    box(1, 1, 200, 200, 200, 10, 0, 0, 100);
    intro_lighting = 0;
    // Seen head-on only the near face turns toward the camera.
    EXPECT_EQ(render(), 8 + 65536 * 1);
    intro_culling = 0;
    EXPECT_EQ(render(), 8 + 65536 * 6);
    EXPECT_EQ(intro_render(target.get(), scene), 0 + 65536 * 6) << "same frame: nothing again";

    intro_object *o = scene->objects;
    intro_scene_remove(scene, o);
    intro_object_free(o);
    // With the only object removed, nothing is transformed or drawn, so the result is 0.
    EXPECT_EQ(render(), 0);
}

TEST_F(IntroRender, PolygonsTouchingTheCameraPlaneAreDropped)
{
    // Front corners at z = 10, back corners at z = -10: only the far face is whole.
    box(1, 1, 200, 200, 200, 10, 0, 0, 0);
    intro_culling = 0;
    EXPECT_EQ(render() >> 16, 1);
    // The second box's front face has its corners at z = 20 and is kept, while faces touching z =
    // 0 are dropped. Each box therefore adds one face, for a total of 2.
    box(1, 1, 200, 200, 200, 10, 0, 0, 10);   // back corners exactly on z = 0
    EXPECT_EQ(render() >> 16, 2);
}

TEST_F(IntroRender, SolidAndWireframeDrawTheCornerColours)
{
    box(4, 4, 200, 100, 40, 10, 0, 0, 100);
    intro_lighting = 0;
    render();
    rgb8 centre = at(100, 100);
    // The tolerances follow 16-bit packing, which keeps fewer bits for red and blue than for
    // green, hence ±8 against ±4.
    EXPECT_NEAR(centre.r, 200, 8);
    EXPECT_NEAR(centre.g, 100, 4);
    EXPECT_NEAR(centre.b, 40, 8);

    clear_bitmap(target.get());
    intro_solid = 0;
    render();
    // This point lies inside the front face. In wireframe mode only the edges are drawn, while the
    // count below shows that the edges did appear.
    EXPECT_EQ(getpixel(target.get(), 105, 105), 0) << "wireframe leaves the faces empty";
    int lit = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++)
            lit += getpixel(target.get(), x, y) != 0;
    EXPECT_GT(lit, 40);
}

TEST_F(IntroRender, NearerPolygonsAreDrawnLast)
{
    // Both insertion orders are tried, so the red box at z = 60 must cover the centre because of
    // its depth, not because of its place in the object list.
    for (bool near_first : {true, false}) {
        intro_scene_free(scene);
        scene = intro_scene_new();
        clear_bitmap(target.get());
        if (near_first) {
            box(2, 2, 255, 0, 0, 10, 0, 0, 60);
            box(4, 4, 0, 0, 255, 10, 0, 0, 120);
        } else {
            box(4, 4, 0, 0, 255, 10, 0, 0, 120);
            box(2, 2, 255, 0, 0, 10, 0, 0, 60);
        }
        intro_lighting = 0;
        intro_culling = 0;
        render();
        rgb8 c = at(100, 100);
        EXPECT_GT(c.r, 200);
        EXPECT_EQ(c.b, 0);
    }
}

TEST_F(IntroRender, VertexLightAndFacetHighlight)
{
    // One triangle at z = 10 facing the camera, corner a on the axis.
    intro_object *o = intro_object_new();
    intro_vertex *a = intro_vertex_new(), *b = intro_vertex_new(), *c = intro_vertex_new();
    intro_vertex_set_position(a, 0, 0, 10);
    intro_vertex_set_position(b, 1, 0, 10);
    intro_vertex_set_position(c, 0, 1, 10);
    for (intro_vertex *v : {a, b, c}) {
        intro_vertex_set_colour(v, 200, 200, 200);
        intro_object_add_vertex(o, v);
    }
    // The corners are given as a, c, b, and the plane is built from the same order, so winding and
    // normal agree and the face turns toward the camera.
    intro_vertex *corners[3] = {a, c, b};
    intro_polygon *p = intro_polygon_new();
    intro_polygon_set_vertices(p, 3, corners);
    intro_plane *plane = intro_plane_new();
    intro_plane_set_vertices(plane, a, c, b);
    intro_object_add_plane(o, plane);
    p->plane = plane;
    intro_object_add_polygon(o, p);
    intro_scene_add(scene, o);

    struct {
        float radius;
        int colour;
    } cases[] = {
        // a = 1 - 100/400 = 0.75: lit 200 * 75 / 255 = 58 and 200 * 30 / 255 = 23,
        // and the face looks straight at the light: + 75 and + 30.
        {20, (58 + 75) << 16 | (23 + 30) << 8},
        // Out of reach: neither term adds anything.
        {10, 0},
    };
    // For radius 10 the light at the origin is 10 from corner a, so 1 − 100/100 = 0 and the colour
    // stays 0.
    for (const auto &cs : cases) {
        intro_scene_set_light(scene, 0, 0, 0, 0, 100, 40, 0, cs.radius);
        EXPECT_EQ(render() >> 16, 1);
        // screen[0] is corner a, the corner on the axis, as coloured by the lighting pass.
        EXPECT_EQ(p->screen[0].c, cs.colour) << "radius " << cs.radius;
    }
}

TEST_F(IntroRender, RenderingWithoutABitmapReleasesAndRecovers)
{
    box(1, 1, 200, 200, 200, 10, 0, 0, 100);
    EXPECT_GT(render(), 0);
    // A render without a bitmap draws nothing and returns 0, but it leaves the scene intact.
    EXPECT_EQ(intro_render(nullptr, scene), 0);
    EXPECT_EQ(render(), 8 + 65536 * 1) << "the sort array comes back";
}

namespace {

float translation(const intro_entry *e, int axis)
{
    // This is only valid while the entry has an object, so the script test reads it only inside
    // the entry's visible window.
    return e->object->matrix.t[axis];
}

const intro_entry *entry_named(const char *text)
{
    // The script ends at the first index for which intro_script_entry returns null.
    for (int i = 0; intro_script_entry(i); i++)
        if (strcmp(intro_script_entry(i)->text, text) == 0)
            return intro_script_entry(i);
    return nullptr;
}

} // namespace

TEST(IntroScript, PlaysTheWordsOnTheirClock)
{
    set_projection_viewport(0, 0, 320, 240);
    intro_scene *scene = intro_setup_scene();
    ASSERT_NE(scene, nullptr);
    intro_reset();
    const intro_entry *welcome = entry_named("Welcome to");
    const intro_entry *made = entry_named("made"), *with = entry_named("with");
    const intro_entry *name = entry_named("Quarrix");
    ASSERT_TRUE(welcome && made && with && name);

    int fade_began = 0;
    // The 5000 limit stops the loop if the script never reports that it is done.
    while (!intro_is_done() && intro_clock < 5000) {
        intro_tick(scene);
        int t = intro_clock;
        if (!fade_began && intro_fade_count() == 1)
            fade_began = t;
        // "made" and "with" must exist exactly from clock 401 to 600, and always together.
        EXPECT_EQ(made->object != nullptr, t >= 401 && t <= 600) << "t " << t;
        EXPECT_EQ(made->object != nullptr, with->object != nullptr) << "t " << t;
        if (t == 50) {
            EXPECT_FLOAT_EQ(translation(welcome, 2), 256);
        }
        if (t >= 401 && t <= 501) {
            EXPECT_FLOAT_EQ(translation(made, 1), -48);
            EXPECT_FLOAT_EQ(translation(with, 1), 48);
        }
        if (t == 450) {
            BITMAP *bmp = create_bitmap_ex(16, 320, 240);
            intro_frame_stamp++;
            EXPECT_GT(intro_render(bmp, scene) >> 16, 0);
            destroy_bitmap(bmp);
        }
    }
    // The fade begins at 1402 and the script ends at 1464. Both values are pinned to the exact
    // tick.
    EXPECT_EQ(fade_began, 1402);
    EXPECT_EQ(intro_clock, 1464);

    // Only the product name stays: centred and unturned.
    ASSERT_NE(name->object, nullptr);
    EXPECT_EQ(scene->objects, name->object);
    EXPECT_EQ(name->object->next, nullptr);
    const MATRIX_f &m = name->object->matrix;
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(m.t[i], 0);
        for (int j = 0; j < 3; j++)
            EXPECT_FLOAT_EQ(m.v[i][j], i == j ? 1 : 0);
    }
    // The expected radius of light 0 is 513 − 8 × 63 = 9.
    EXPECT_FLOAT_EQ(scene->lights[0].radius, 513 - 8 * 63);
    EXPECT_FLOAT_EQ(scene->lights[4].radius, 512);

    // Clearing the words must empty the scene and null every entry's object pointer. The renderer
    // is then released before the scene is freed.
    intro_clear_words(scene);
    EXPECT_EQ(scene->objects, nullptr);
    EXPECT_EQ(name->object, nullptr);
    intro_render(nullptr, nullptr);
    intro_scene_free(scene);
}
