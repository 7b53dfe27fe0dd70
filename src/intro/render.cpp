// Intro renderer: transform, cull, light, project, depth-sort and draw a scene.
#include "intro/intro_local.h"

#include <cmath>
#include <cstdlib>

/*
 * One frame: every object's matrix is joined with the camera, then each
 * polygon's plane is culled and its vertices transformed, lit and projected;
 * stamps make shared planes and vertices do this work once per frame.  Lit
 * vertices carry a distance term tinted by their own colour; each polygon
 * adds an untinted highlight from the angle between its plane and the
 * lights, so shared corners are shaded per facet.  Polygons are drawn from
 * far to near by their mean depth (painter's algorithm, no z-buffer) and a
 * polygon with any corner at or behind the camera is dropped, since there is
 * no clipping against a near plane.
 */

unsigned char intro_solid = 1;
unsigned char intro_culling = 1;
unsigned char intro_lighting = 1;
int intro_frame_stamp;

namespace {

struct sort_entry {
    int key;
    intro_polygon *polygon;
};

} // namespace

// Reused from frame to frame; replaced only when the polygon total changes.
static sort_entry *sort_array;
static int sort_capacity;

static int compare_entries(const void *a, const void *b)
{
    int ka = static_cast<const sort_entry *>(a)->key;
    int kb = static_cast<const sort_entry *>(b)->key;
    return (ka > kb) - (ka < kb);
}

static int clamp255(int v)
{
    return v > 255 ? 255 : v;
}

static void transform_vertex(intro_vertex *v, const MATRIX_f *m, int *vc)
{
    if (v->transform_stamp == intro_frame_stamp)
        return;
    apply_matrix_f(m, v->x, v->y, v->z, &v->cam_x, &v->cam_y, &v->cam_z);
    v->transform_stamp = intro_frame_stamp;
    (*vc)++;
}

static void cull_plane(intro_plane *p, const MATRIX_f *m, int *vc)
{
    p->stamp = intro_frame_stamp;
    float nx, ny, nz, px, py, pz;
    if (p->a && p->b && p->c) {
        transform_vertex(p->a, m, vc);
        transform_vertex(p->b, m, vc);
        transform_vertex(p->c, m, vc);
        const intro_vertex *a = p->a, *b = p->b, *c = p->c;
        cross_product_f(b->cam_x - a->cam_x, b->cam_y - a->cam_y, b->cam_z - a->cam_z,
                        c->cam_x - a->cam_x, c->cam_y - a->cam_y, c->cam_z - a->cam_z,
                        &nx, &ny, &nz);
        normalize_vector_f(&nx, &ny, &nz);
        px = a->cam_x;
        py = a->cam_y;
        pz = a->cam_z;
    } else {
        // A plane given only by its equation: turn the normal and the
        // plane's point nearest the origin into camera space.
        float ox, oy, oz;
        apply_matrix_f(m, 0, 0, 0, &ox, &oy, &oz);
        apply_matrix_f(m, p->nx, p->ny, p->nz, &nx, &ny, &nz);
        nx -= ox;
        ny -= oy;
        nz -= oz;
        normalize_vector_f(&nx, &ny, &nz);
        apply_matrix_f(m, p->nx * p->d, p->ny * p->d, p->nz * p->d, &px, &py, &pz);
    }
    p->cam_nx = nx;
    p->cam_ny = ny;
    p->cam_nz = nz;
    p->cam_d = nx * px + ny * py + nz * pz;
    p->visible = p->cam_d > 0 ? 0 : 255;
}

static void light_vertex(intro_vertex *v, const intro_scene *s)
{
    int sum_r = 0, sum_g = 0, sum_b = 0;
    for (int j = 0; j < s->light_count; j++) {
        const intro_light &l = s->lights[j];
        float dx = l.cam_x - v->cam_x, dy = l.cam_y - v->cam_y, dz = l.cam_z - v->cam_z;
        float dist2 = dx * dx + dy * dy + dz * dz;
        float dist = sqrtf(dist2);
        float a = 1.0f - dist2 * l.inv_radius2;
        if (a > 0) {
            sum_r += static_cast<int>(l.r * a);
            sum_g += static_cast<int>(l.g * a);
            sum_b += static_cast<int>(l.b * a);
        }
        v->attenuation[j] = a;
        // A vertex sitting on the light has no direction toward it.
        float inv = dist > 0 ? 1.0f / dist : 0.0f;
        v->dir_x[j] = dx * inv;
        v->dir_y[j] = dy * inv;
        v->dir_z[j] = dz * inv;
    }
    v->lit_r = v->r * clamp255(sum_r) / 255;
    v->lit_g = v->g * clamp255(sum_g) / 255;
    v->lit_b = v->b * clamp255(sum_b) / 255;
}

// The packed 0xRRGGBB colour of a vertex as a corner of a polygon on plane p.
static int corner_colour(const intro_vertex *v, const intro_plane *p, const intro_scene *s)
{
    if (!intro_lighting)
        return (v->r << 16) | (v->g << 8) | v->b;
    int r = v->lit_r, g = v->lit_g, b = v->lit_b;
    for (int j = 0; j < s->light_count; j++) {
        float facing = p->cam_nx * v->dir_x[j] + p->cam_ny * v->dir_y[j] + p->cam_nz * v->dir_z[j];
        float a = v->attenuation[j];
        if (facing > 0 && a > 0) {
            const intro_light &l = s->lights[j];
            r += static_cast<int>(l.r * a * facing);
            g += static_cast<int>(l.g * a * facing);
            b += static_cast<int>(l.b * a * facing);
        }
    }
    return (clamp255(r) << 16) | (clamp255(g) << 8) | clamp255(b);
}

int intro_render(BITMAP *bmp, intro_scene *scene)
{
    if (!bmp || !scene) {
        free(sort_array);
        sort_array = nullptr;
        sort_capacity = 0;
        return 0;
    }

    if (sort_capacity != scene->polygon_total || (!sort_array && sort_capacity > 0)) {
        free(sort_array);
        sort_array = nullptr;
        sort_capacity = 0;
        if (scene->polygon_total > 0) {
            sort_array = static_cast<sort_entry *>(calloc(scene->polygon_total, sizeof(sort_entry)));
            if (!sort_array)
                return -1;
        }
        sort_capacity = scene->polygon_total;
    }

    if (intro_lighting) {
        for (int j = 0; j < scene->light_count; j++) {
            intro_light &l = scene->lights[j];
            apply_matrix_f(&scene->camera, l.x, l.y, l.z, &l.cam_x, &l.cam_y, &l.cam_z);
        }
    }

    int vc = 0, pc = 0;
    for (intro_object *o = scene->objects; o && pc < sort_capacity; o = o->next) {
        MATRIX_f m;
        matrix_mul_f(&o->matrix, &scene->camera, &m);
        for (intro_polygon *p = o->polygons; p && pc < sort_capacity; p = p->next) {
            intro_plane *plane = p->plane;
            if (!plane || p->n < 3)
                continue;   // unfinished polygon: nothing to cull, shade or draw
            if (plane->stamp != intro_frame_stamp)
                cull_plane(plane, &m, &vc);
            if (intro_culling && !plane->visible)
                continue;

            float depth = 0;
            bool behind = false;
            for (int k = 0; k < p->n; k++) {
                intro_vertex *v = p->vertices[k];
                transform_vertex(v, &m, &vc);
                if (v->cam_z <= 0) {
                    behind = true;
                    break;
                }
                if (v->lighting_stamp != intro_frame_stamp) {
                    if (intro_lighting)
                        light_vertex(v, scene);
                    persp_project_f(v->cam_x, v->cam_y, v->cam_z, &v->screen_x, &v->screen_y);
                    v->lighting_stamp = intro_frame_stamp;
                }
                depth += v->cam_z;
                V3D_f &sv = p->screen[k];
                sv.x = v->screen_x;
                sv.y = v->screen_y;
                sv.z = v->cam_z;
                sv.u = sv.v = 0;
                sv.c = corner_colour(v, plane, scene);
            }
            if (behind)
                continue;
            sort_array[pc].key = static_cast<int>(depth) / p->n;
            sort_array[pc].polygon = p;
            pc++;
        }
    }

    if (pc > 1)
        qsort(sort_array, pc, sizeof(sort_entry), compare_entries);

    for (int i = pc - 1; i >= 0; i--) {
        intro_polygon *p = sort_array[i].polygon;
        if (intro_solid) {
            // The corner colours are 0xRRGGBB triplets, which is what the
            // RGB-interpolating Gouraud mode reads in every colour depth.
            polygon3d_f(bmp, POLYTYPE_GRGB, nullptr, p->n, p->screen_ptrs);
            continue;
        }
        for (int k = 0; k < p->n; k++) {
            const V3D_f &a = p->screen[k];
            const V3D_f &b = p->screen[k == 0 ? p->n - 1 : k - 1];
            int r = (((a.c >> 16) & 255) + ((b.c >> 16) & 255)) / 2;
            int g = (((a.c >> 8) & 255) + ((b.c >> 8) & 255)) / 2;
            int bl = ((a.c & 255) + (b.c & 255)) / 2;
            line(bmp, static_cast<int>(a.x), static_cast<int>(a.y),
                 static_cast<int>(b.x), static_cast<int>(b.y), makecol(r, g, bl));
        }
    }
    return vc + 65536 * pc;
}
