// Lit-tile cache: finished images of tiles under particular light colours.
#include "engine/engine_local.h"

#include <cstdlib>

struct cache_entry {
    cache_entry **parent; // the link that points here; null while in no tree
    cache_entry *left;    // smaller keys
    cache_entry *right;   // greater keys
    int key;              // masked light colour the image was made for
    BITMAP *image;        // tile_size square, clipping off
    int uses;             // hits since the entry was last filled
};

static cache_entry *entries;
static cache_entry *roots[ENGINE_SLOTS];
static unsigned int key_mask = 0xFFFFFFFFu;
static int victim_cursor;
// 64 bits: at a thousand frames a second an int would wrap within hours.
static long long hits;
static long long misses;

static void free_entries()
{
    if (!entries)
        return;
    for (int i = 0; i < engine.cache_size; i++)
        if (entries[i].image)
            destroy_bitmap(entries[i].image);
    free(entries);
    entries = nullptr;
}

int engine_init_cache(int size, int accuracy)
{
    if (accuracy < 0)
        accuracy = 0;
    if (accuracy > MAX_CACHE_ACCURACY)
        accuracy = MAX_CACHE_ACCURACY;
    unsigned int m = ((1u << accuracy) - 1) << (8 - accuracy) & 255;
    key_mask = m * 0x01010101u;
    return engine_set_cache_size(size);
}

int engine_set_cache_size(int n)
{
    if (n < 0)
        n = 0;
    if (n == engine.cache_size)
        return 0;

    free_entries();
    engine.cache_size = 0;
    for (cache_entry *&root : roots)
        root = nullptr;
    // The cursor must stay inside the new entry array.
    victim_cursor = 0;
    if (n == 0)
        return 0;
    if (engine.tile_size <= 0)
        return 1;

    entries = (cache_entry *)calloc((size_t)n, sizeof(cache_entry));
    if (!entries)
        return 1;
    for (int i = 0; i < n; i++) {
        BITMAP *image = create_bitmap(engine.tile_size, engine.tile_size);
        if (!image) {
            for (int j = 0; j < i; j++)
                destroy_bitmap(entries[j].image);
            free(entries);
            entries = nullptr;
            return 1;
        }
        set_clip_state(image, 0);
        clear_bitmap(image);
        entries[i].image = image;
    }
    engine.cache_size = n;
    return 0;
}

// Takes every entry out of its tree: the next lookups shade afresh.  Gamma
// changes the picture of every tile, so images made before would keep the
// old brightness until replaced, a patchwork on the screen.
void cache_forget_images()
{
    for (cache_entry *&root : roots)
        root = nullptr;
    for (int i = 0; i < engine.cache_size; i++) {
        entries[i].parent = nullptr;
        entries[i].left = nullptr;
        entries[i].right = nullptr;
        entries[i].uses = 0;
    }
    victim_cursor = 0;
}

// The entry to refill: walk on from the cursor while the use counts strictly
// fall and take the first entry whose successor is not used less.  The
// cursor is left on the victim's successor.
static cache_entry *choose_victim()
{
    int i = victim_cursor;
    for (;;) {
        int next = i + 1 == engine.cache_size ? 0 : i + 1;
        victim_cursor = next;
        if (entries[next].uses < entries[i].uses)
            i = next;
        else
            return &entries[i];
    }
}

// Takes an entry out of its tree: its left subtree takes its place and its
// right subtree is hung back below where the search for its root ends.
static void unlink_entry(cache_entry *e)
{
    cache_entry **place = e->parent;
    *place = e->left;
    if (e->left)
        e->left->parent = place;
    if (e->right) {
        while (*place)
            place = e->right->key < (*place)->key ? &(*place)->left : &(*place)->right;
        *place = e->right;
        e->right->parent = place;
    }
    e->parent = nullptr;
    e->left = nullptr;
    e->right = nullptr;
}

static void shade_slot(BITMAP *image, int slot, int red, int green, int blue)
{
    const packed_tile *tile = slot >= 0 && slot < ENGINE_SLOTS ? engine.tile_set[slot].packed : nullptr;
    if (tile)
        shade_tile(image, tile, 0, 0, red, green, blue);
    else
        clear_bitmap(image);
}

BITMAP *engine_cache_lookup(int slot, int light)
{
    if (engine.cache_size == 0 || slot < 0 || slot >= ENGINE_SLOTS)
        return engine_get_lit_tile(slot, (light >> _rgb_r_shift_24) & 255,
                                   (light >> _rgb_g_shift_24) & 255, (light >> _rgb_b_shift_24) & 255);

    int key = (int)((unsigned int)light & key_mask);
    for (cache_entry *e = roots[slot]; e; e = key < e->key ? e->left : e->right) {
        if (key == e->key) {
            hits++;
            e->uses++;
            return e->image;
        }
    }

    misses++;
    cache_entry *victim = choose_victim();
    if (victim->parent)
        unlink_entry(victim);
    victim->key = key;
    shade_slot(victim->image, slot, (key >> _rgb_r_shift_24) & 255, (key >> _rgb_g_shift_24) & 255,
               (key >> _rgb_b_shift_24) & 255);

    // The place is searched only now: the removal may have moved it.
    cache_entry **place = &roots[slot];
    while (*place)
        place = key < (*place)->key ? &(*place)->left : &(*place)->right;
    *place = victim;
    victim->parent = place;
    victim->uses = 0;
    return victim->image;
}

BITMAP *engine_get_lit_tile(int slot, int red, int green, int blue)
{
    red = red < 0 ? 0 : (red > 255 ? 255 : red);
    green = green < 0 ? 0 : (green > 255 ? 255 : green);
    blue = blue < 0 ? 0 : (blue > 255 ? 255 : blue);
    if (engine.cache_size > 0 && slot >= 0 && slot < ENGINE_SLOTS)
        return engine_cache_lookup(slot, red << _rgb_r_shift_24 | green << _rgb_g_shift_24 |
                                             blue << _rgb_b_shift_24);
    if (!engine.work_bitmap)
        return nullptr;
    shade_slot(engine.work_bitmap, slot, red, green, blue);
    return engine.work_bitmap;
}

double engine_hit_percentage_of(long long hit_count, long long miss_count)
{
    if (hit_count <= 0)
        return 0;
    if (miss_count <= 0)
        return 100;
    return hit_count * 100.0 / ((double)hit_count + (double)miss_count);
}

double engine_cache_hit_percentage()
{
    return engine_hit_percentage_of(hits, misses);
}

void engine_cache_counts(long long *hits_out, long long *misses_out)
{
    if (hits_out)
        *hits_out = hits;
    if (misses_out)
        *misses_out = misses;
}
