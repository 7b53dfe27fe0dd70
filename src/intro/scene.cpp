// Intro scene model: vertices, polygons, planes, objects, scenes and text meshes.
#include "intro/intro_local.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

// Evaluates cond once and, when it is false, terminates the program through intro_check_failed
// with this line and file; it is not tied to NDEBUG, so every check stays active in every build.
#define CHECK(cond) ((cond) ? (void)0 : intro_check_failed(__LINE__, __FILE__))

// Switches the display back to text mode before printing, so the message is not hidden behind a
// graphics screen, then exits with status 1; it never returns to the failed check.
void intro_check_failed(int line, const char *file)
{
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    fprintf(stderr, "Assertion failed at line %d of file %s.\n", line, file);
    exit(1);
}

intro_vertex *intro_vertex_new()
{
    // calloc zeroes every field, so a new vertex is black, has no next link and starts with both
    // frame stamps at zero; null is returned when memory runs out.
    return static_cast<intro_vertex *>(calloc(1, sizeof(intro_vertex)));
}

void intro_vertex_set_position(intro_vertex *v, float x, float y, float z)
{
    CHECK(v);
    v->x = x;
    v->y = y;
    v->z = z;
}

void intro_vertex_set_colour(intro_vertex *v, int r, int g, int b)
{
    CHECK(v);
    CHECK(r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255);
    v->r = r;
    v->g = g;
    v->b = b;
}

intro_polygon *intro_polygon_new()
{
    // A zeroed polygon has n of 0 and no plane, which the renderer skips until vertices and a
    // plane are set.
    return static_cast<intro_polygon *>(calloc(1, sizeof(intro_polygon)));
}

void intro_polygon_free(intro_polygon *p)
{
    CHECK(p);
    // Only the arrays the polygon owns are freed; its vertices and plane belong to the object's
    // lists and are freed there.
    free(p->vertices);
    free(p->screen);
    free(p->screen_ptrs);
    free(p);
}

// Returns 0 on success and 1 when an allocation fails, in which case the polygon keeps its old
// arrays and count. Setting 4 vertices on a fresh polygon allocates three arrays of 4; setting 4
// again reuses them and only overwrites the vertex pointers.
int intro_polygon_set_vertices(intro_polygon *p, int n, intro_vertex *const *vertices)
{
    CHECK(p);
    CHECK(n >= 3 && vertices);
    for (int i = 0; i < n; i++)
        CHECK(vertices[i]);

    if (n != p->n || !p->vertices) {
        auto *v = static_cast<intro_vertex **>(calloc(n, sizeof(intro_vertex *)));
        auto *s = static_cast<V3D_f *>(calloc(n, sizeof(V3D_f)));
        auto *sp = static_cast<V3D_f **>(calloc(n, sizeof(V3D_f *)));
        // All three arrays are needed together, so a partial allocation is undone and nothing is
        // replaced.
        if (!v || !s || !sp) {
            free(v);
            free(s);
            free(sp);
            return 1;
        }
        // The old arrays are released only after the new ones exist, so a failure never leaves the
        // polygon without arrays.
        free(p->vertices);
        free(p->screen);
        free(p->screen_ptrs);
        p->vertices = v;
        p->screen = s;
        p->screen_ptrs = sp;
        p->n = n;
        // screen_ptrs holds one pointer per screen entry because polygon3d_f takes an array of
        // vertex pointers.
        for (int i = 0; i < n; i++)
            sp[i] = &s[i];
    }
    for (int i = 0; i < n; i++)
        p->vertices[i] = vertices[i];
    return 0;
}

intro_plane *intro_plane_new()
{
    return static_cast<intro_plane *>(calloc(1, sizeof(intro_plane)));
}

void intro_plane_free(intro_plane *p)
{
    CHECK(p);
    free(p);
}

// Stores the plane as the equation n·p = d; the renderer uses it only when the three defining
// vertices are not all set.
void intro_plane_set(intro_plane *p, float nx, float ny, float nz, float d)
{
    CHECK(p);
    p->nx = nx;
    p->ny = ny;
    p->nz = nz;
    p->d = d;
}

// Once set, these three vertices take precedence: the renderer derives the camera-space normal
// from their transformed positions.
void intro_plane_set_vertices(intro_plane *p, intro_vertex *a, intro_vertex *b, intro_vertex *c)
{
    CHECK(p);
    CHECK(a && b && c);
    p->a = a;
    p->b = b;
    p->c = c;
}

intro_object *intro_object_new()
{
    auto *o = static_cast<intro_object *>(calloc(1, sizeof(intro_object)));
    if (o)
        o->matrix = identity_matrix_f;
    return o;
}

void intro_object_free(intro_object *o)
{
    // The object owns every polygon, plane and vertex added to it, and all are freed here; it is
    // not unlinked from any scene, so it must be removed from one first.
    CHECK(o);
    while (o->polygons) {
        intro_polygon *next = o->polygons->next;
        intro_polygon_free(o->polygons);
        o->polygons = next;
    }
    while (o->planes) {
        intro_plane *next = o->planes->next;
        free(o->planes);
        o->planes = next;
    }
    while (o->vertices) {
        intro_vertex *next = o->vertices->next;
        free(o->vertices);
        o->vertices = next;
    }
    free(o);
}

void intro_object_add_vertex(intro_object *o, intro_vertex *v)
{
    CHECK(o && v);
    // Pushes onto the front, so the list runs in reverse order of insertion.
    v->next = o->vertices;
    o->vertices = v;
    o->vertex_count++;
}

void intro_object_add_polygon(intro_object *o, intro_polygon *p)
{
    CHECK(o && p);
    p->next = o->polygons;
    o->polygons = p;
    // intro_scene_add copies this count into the scene's total when the object joins, so polygons
    // added afterwards are not counted there and the renderer stops collecting once it reaches the
    // total.
    o->polygon_count++;
}

void intro_object_add_plane(intro_object *o, intro_plane *p)
{
    CHECK(o && p);
    p->next = o->planes;
    o->planes = p;
    o->plane_count++;
}

/*
 * Bitmap to mesh.  The lattice has one point per pixel corner, each with a
 * front (z = 1) and a back (z = -1) vertex made only where a set pixel
 * touches the point.  Every pixel of the bitmap and of a one-pixel border
 * around it then adds faces: a set pixel its front and back squares, an
 * empty one the walls toward its set neighbours, or, when exactly two
 * neighbours meeting at a corner are set, a bevel that fills half of it.
 */

namespace {

// Shared state of make_vertices, make_faces and add_polygon; once failed is set, every later step
// does nothing.
struct mesh_builder {
    BITMAP *bmp;
    int w, h;
    // Point (i, k) on side back sits at (k * (w + 1) + i) * 2 + back; with w = 3, the back vertex
    // of point (2, 1) is entry 13.
    intro_vertex **grid;              // (w + 1) * (h + 1) points, front and back
    intro_object *object;
    int (*red)(int), (*green)(int), (*blue)(int);
    bool failed;

    // Pixels outside the bitmap count as unset, and a pixel value of 0 counts as empty.
    bool set(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return false;
        return getpixel(bmp, x, y) > 0;
    }

    intro_vertex *&slot(int i, int k, int back) { return grid[(k * (w + 1) + i) * 2 + back]; }

    // A null d makes a triangle; a null among a, b and c terminates through the CHECK in
    // intro_polygon_set_vertices.
    void add_polygon(intro_vertex *a, intro_vertex *b, intro_vertex *c, intro_vertex *d)
    {
        if (failed)
            return;
        intro_vertex *v[4] = {a, b, c, d};
        intro_polygon *p = intro_polygon_new();
        if (!p || intro_polygon_set_vertices(p, d ? 4 : 3, v) != 0) {
            if (p)
                intro_polygon_free(p);
            failed = true;
            return;
        }
        intro_object_add_polygon(object, p);
    }
};

} // namespace

static void make_vertices(mesh_builder &mb, const MATRIX_f *m)
{
    // The four pixels that share corner (i, k): left, own, above and above-left.
    static const int touch[4][2] = {{-1, 0}, {0, 0}, {0, -1}, {-1, -1}};
    for (int k = 0; k <= mb.h && !mb.failed; k++) {
        for (int i = 0; i <= mb.w && !mb.failed; i++) {
            for (int back = 0; back < 2; back++) {
                int sum_r = 0, sum_g = 0, sum_b = 0, count = 0;
                for (const auto &t : touch) {
                    int px = i + t[0], py = k + t[1];
                    if (!mb.set(px, py))
                        continue;
                    int c = getpixel(mb.bmp, px, py);
                    sum_r += mb.red(c);
                    sum_g += mb.green(c);
                    sum_b += mb.blue(c);
                    count++;
                }
                // No set pixel touches this point, so its slot stays null and no face refers to
                // it.
                if (!count)
                    continue;
                intro_vertex *v = intro_vertex_new();
                if (!v) {
                    mb.failed = true;
                    return;
                }
                float x, y, z;
                // Front vertices sit at z = 1 and back ones at z = -1, carried through m into the
                // object's own frame.
                apply_matrix_f(m, i, k, back ? -1.0f : 1.0f, &x, &y, &z);
                intro_vertex_set_position(v, x, y, z);
                // The colour is the mean of the touching set pixels; two of them with red 200 and
                // 100 give red 150.
                intro_vertex_set_colour(v, sum_r / count, sum_g / count, sum_b / count);
                mb.slot(i, k, back) = v;
                intro_object_add_vertex(mb.object, v);
            }
        }
    }
}

static void make_faces(mesh_builder &mb)
{
    // Running from -1 to w and h covers the one-pixel border, so walls are also built along the
    // outer edge of the bitmap.
    for (int y = -1; y <= mb.h && !mb.failed; y++) {
        for (int x = -1; x <= mb.w && !mb.failed; x++) {
            // Corners off the lattice have no vertex; a border pixel only
            // ever uses the corners it shares with the bitmap.
            auto F = [&](int cx, int cy) -> intro_vertex * {
                if (cx < 0 || cy < 0 || cx > mb.w || cy > mb.h)
                    return nullptr;
                return mb.slot(cx, cy, 0);
            };
            auto B = [&](int cx, int cy) -> intro_vertex * {
                if (cx < 0 || cy < 0 || cx > mb.w || cy > mb.h)
                    return nullptr;
                return mb.slot(cx, cy, 1);
            };
            const int L = x, R = x + 1, T = y, D = y + 1;

            // The back square lists its corners in reverse order of the front one, so the two
            // normals point opposite ways.
            if (mb.set(x, y)) {
                mb.add_polygon(F(R, T), F(R, D), F(L, D), F(L, T));
                mb.add_polygon(B(L, T), B(L, D), B(R, D), B(R, T));
                continue;
            }
            bool left = mb.set(x - 1, y), right = mb.set(x + 1, y);
            bool up = mb.set(x, y - 1), down = mb.set(x, y + 1);

            // The two set neighbours supply every corner used here; the triangles fill the half of
            // this pixel beside them, and the slanted quad joins front to back along the diagonal.
            if (left && down && !right && !up) {
                mb.add_polygon(F(R, D), F(L, D), F(L, T), nullptr);
                mb.add_polygon(B(L, D), B(R, D), B(L, T), nullptr);
                mb.add_polygon(B(L, T), B(R, D), F(R, D), F(L, T));
            } else if (left && up && !right && !down) {
                mb.add_polygon(F(R, T), F(L, D), F(L, T), nullptr);
                mb.add_polygon(B(L, D), B(R, T), B(L, T), nullptr);
                mb.add_polygon(F(R, T), B(R, T), B(L, D), F(L, D));
            } else if (right && down && !left && !up) {
                mb.add_polygon(F(R, D), F(L, D), F(R, T), nullptr);
                mb.add_polygon(B(L, D), B(R, D), B(R, T), nullptr);
                mb.add_polygon(B(L, D), B(R, T), F(R, T), F(L, D));
            } else if (right && up && !left && !down) {
                mb.add_polygon(F(R, T), F(R, D), F(L, T), nullptr);
                mb.add_polygon(B(R, D), B(R, T), B(L, T), nullptr);
                mb.add_polygon(F(R, D), B(R, D), B(L, T), F(L, T));
            } else {
                if (left)
                    mb.add_polygon(B(L, T), B(L, D), F(L, D), F(L, T));
                if (right)
                    mb.add_polygon(B(R, D), B(R, T), F(R, T), F(R, D));
                if (up)
                    mb.add_polygon(F(R, T), B(R, T), B(L, T), F(L, T));
                if (down)
                    mb.add_polygon(B(L, D), B(R, D), F(R, D), F(L, D));
            }
        }
    }
}

// Gives every polygon a plane, sharing one between all coplanar polygons.
static bool make_planes(intro_object *o)
{
    for (intro_polygon *p = o->polygons; p; p = p->next) {
        intro_vertex *a = p->vertices[0], *b = p->vertices[1], *c = p->vertices[2];
        float nx, ny, nz;
        cross_product_f(b->x - a->x, b->y - a->y, b->z - a->z,
                        c->x - a->x, c->y - a->y, c->z - a->z, &nx, &ny, &nz);
        normalize_vector_f(&nx, &ny, &nz);
        // Under the identity matrix every front square gets normal (0, 0, 1) and d = 1, so all of
        // them share one plane.
        float d = nx * a->x + ny * a->y + nz * a->z;

        intro_plane *found = nullptr;
        for (intro_plane *q = o->planes; q; q = q->next) {
            // The first plane within 0.001 on all four values is reused; there is no better-match
            // search.
            if (fabsf(q->nx - nx) < 0.001f && fabsf(q->ny - ny) < 0.001f &&
                fabsf(q->nz - nz) < 0.001f && fabsf(q->d - d) < 0.001f) {
                found = q;
                break;
            }
        }
        if (!found) {
            found = intro_plane_new();
            // Earlier polygons keep their planes; the caller frees the whole object on false.
            if (!found)
                return false;
            intro_plane_set(found, nx, ny, nz, d);
            intro_plane_set_vertices(found, a, b, c);
            intro_object_add_plane(o, found);
        }
        p->plane = found;
    }
    return true;
}

intro_object *intro_object_from_bitmap(BITMAP *bmp, const MATRIX_f *m)
{
    CHECK(bmp && m);

    // Value-initialising zeroes failed and every pointer before the fields are filled in.
    mesh_builder mb{};
    mb.bmp = bmp;
    mb.w = bmp->w;
    mb.h = bmp->h;
    switch (bitmap_color_depth(bmp)) {
    case 8: mb.red = getr8; mb.green = getg8; mb.blue = getb8; break;
    case 15: mb.red = getr15; mb.green = getg15; mb.blue = getb15; break;
    case 16: mb.red = getr16; mb.green = getg16; mb.blue = getb16; break;
    case 24: mb.red = getr24; mb.green = getg24; mb.blue = getb24; break;
    case 32: mb.red = getr32; mb.green = getg32; mb.blue = getb32; break;
    // Unsupported depths return null before anything is allocated.
    default: return nullptr;
    }

    mb.object = intro_object_new();
    mb.grid = static_cast<intro_vertex **>(
        calloc(static_cast<size_t>(mb.w + 1) * (mb.h + 1) * 2, sizeof(intro_vertex *)));
    if (!mb.object || !mb.grid) {
        free(mb.grid);
        if (mb.object)
            intro_object_free(mb.object);
        return nullptr;
    }

    // Vertices must exist before faces read their slots, and planes come last because they need
    // each polygon's vertices; any failure frees the object with everything built so far.
    make_vertices(mb, m);
    if (!mb.failed)
        make_faces(mb);
    // The grid only indexes vertices the object already owns, so freeing it loses nothing.
    free(mb.grid);
    if (mb.failed || !make_planes(mb.object)) {
        intro_object_free(mb.object);
        return nullptr;
    }
    return mb.object;
}

intro_object *intro_object_from_text(const char *text, const MATRIX_f *m, int colour)
{
    CHECK(text && m);
    int w = text_length(font, text), h = text_height(font);
    // An empty text has no pixels to build from and gives an empty object.
    if (w <= 0 || h <= 0)
        return intro_object_new();
    // The bitmap takes the current colour depth, so a depth intro_object_from_bitmap does not
    // support gives null.
    BITMAP *bmp = create_bitmap(w, h);
    if (!bmp)
        return nullptr;
    // The background is drawn as 0, which set() treats as empty, so only glyph pixels become mesh.
    textout_ex(bmp, font, text, 0, 0, colour, 0);
    intro_object *o = intro_object_from_bitmap(bmp, m);
    destroy_bitmap(bmp);
    return o;
}

intro_scene *intro_scene_new()
{
    auto *s = static_cast<intro_scene *>(calloc(1, sizeof(intro_scene)));
    // The identity camera views the scene from the origin until the caller sets it.
    if (s)
        s->camera = identity_matrix_f;
    return s;
}

void intro_scene_free(intro_scene *s)
{
    CHECK(s);
    // Every object still in the scene is freed with its contents; removed objects are not.
    while (s->objects) {
        intro_object *next = s->objects->next;
        intro_object_free(s->objects);
        s->objects = next;
    }
    free(s);
}

void intro_scene_add(intro_scene *s, intro_object *o)
{
    CHECK(s && o);
    o->next = s->objects;
    s->objects = o;
    // Records the object's polygon count as it stands now; the renderer sizes its sort array from
    // this total.
    s->polygon_total += o->polygon_count;
}

int intro_scene_remove(intro_scene *s, intro_object *o)
{
    CHECK(s);
    // Walking the link pointers unlinks the head and any later object the same way. Returns 0 on
    // removal and 1 when o is not in the scene; o is not freed and passes back to the caller.
    for (intro_object **link = &s->objects; *link; link = &(*link)->next) {
        if (*link != o)
            continue;
        *link = o->next;
        o->next = nullptr;
        s->polygon_total -= o->polygon_count;
        // Keeps the total from going negative when counts changed after the object was added.
        if (s->polygon_total < 0)
            s->polygon_total = 0;
        return 0;
    }
    return 1;
}

int intro_scene_set_light(intro_scene *s, int index, float x, float y, float z,
                          int r, int g, int b, float radius)
{
    CHECK(s);
    CHECK(r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255);
    // A positive radius keeps inv_radius2 finite.
    CHECK(radius > 0.001f);
    if (index < 0 || index >= INTRO_MAX_LIGHTS)
        return 1;
    intro_light &l = s->lights[index];
    l.x = x;
    l.y = y;
    l.z = z;
    l.r = r;
    l.g = g;
    l.b = b;
    l.radius = radius;
    // The renderer attenuates by 1 - dist² * inv_radius2; with radius 10 a vertex at distance 5
    // gets 1 - 25/100 = 0.75, and anything at or beyond 10 gets nothing.
    l.inv_radius2 = 1.0f / (radius * radius);
    // Lower unset slots of a zeroed scene then count too, but their colour is 0 and adds nothing.
    if (s->light_count < index + 1)
        s->light_count = index + 1;
    return 0;
}
