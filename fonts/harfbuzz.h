// The HarfBuzz calls of the shaper (shape.cpp, and the face chains and files
// that free its objects), loaded through elf.library the first time a text
// needs shaping or a character's script: pages of Latin text never map HarfBuzz.
#pragma once

#include <hb.h>

struct HarfBuzz {
    decltype(&::hb_blob_create) blob_create;
    decltype(&::hb_blob_destroy) blob_destroy;
    decltype(&::hb_blob_get_empty) blob_get_empty;
    decltype(&::hb_buffer_add_utf8) buffer_add_utf8;
    decltype(&::hb_buffer_allocation_successful) buffer_allocation_successful;
    decltype(&::hb_buffer_clear_contents) buffer_clear_contents;
    decltype(&::hb_buffer_create) buffer_create;
    decltype(&::hb_buffer_destroy) buffer_destroy;
    decltype(&::hb_buffer_get_glyph_infos) buffer_get_glyph_infos;
    decltype(&::hb_buffer_get_glyph_positions) buffer_get_glyph_positions;
    decltype(&::hb_buffer_guess_segment_properties) buffer_guess_segment_properties;
    decltype(&::hb_buffer_set_direction) buffer_set_direction;
    decltype(&::hb_buffer_set_script) buffer_set_script;
    decltype(&::hb_face_create) face_create;
    decltype(&::hb_face_create_for_tables) face_create_for_tables;
    decltype(&::hb_face_destroy) face_destroy;
    decltype(&::hb_face_get_empty) face_get_empty;
    decltype(&::hb_face_get_upem) face_get_upem;
    decltype(&::hb_face_set_glyph_count) face_set_glyph_count;
    decltype(&::hb_face_set_index) face_set_index;
    decltype(&::hb_face_set_upem) face_set_upem;
    decltype(&::hb_font_create) font_create;
    decltype(&::hb_font_destroy) font_destroy;
    decltype(&::hb_font_get_empty) font_get_empty;
    decltype(&::hb_font_set_ppem) font_set_ppem;
    decltype(&::hb_font_set_scale) font_set_scale;
    decltype(&::hb_script_get_horizontal_direction) script_get_horizontal_direction;
    decltype(&::hb_shape) shape;
    decltype(&::hb_unicode_funcs_get_default) unicode_funcs_get_default;
    decltype(&::hb_unicode_general_category) unicode_general_category;
    decltype(&::hb_unicode_mirroring) unicode_mirroring;
    decltype(&::hb_unicode_script) unicode_script;
};

// The calls, loaded on the first call that finds HarfBuzz (once per process,
// kept until its end); null while elf.library or HarfBuzz cannot be had.
const HarfBuzz *harfbuzz();
// The calls when an earlier call loaded them, else null (never loads): for
// freeing objects, which exist only once HarfBuzz is loaded.
const HarfBuzz *harfbuzz_if_loaded();
