// The host libraries of picture.datatype's JPEG, GIF and WebP decoders, loaded
// when the first picture of their kind is decoded, so that a process that shows
// none maps none of them. Called by picture.cpp. Internal to platform/.
#pragma once

#include <cstddef>
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>
#include <webp/decode.h>

namespace dt_host {

struct JpegCalls {
    decltype(&::jpeg_std_error) std_error;
    decltype(&::jpeg_CreateDecompress) create_decompress;
    decltype(&::jpeg_mem_src) mem_src;
    decltype(&::jpeg_read_header) read_header;
    decltype(&::jpeg_start_decompress) start_decompress;
    decltype(&::jpeg_read_scanlines) read_scanlines;
    decltype(&::jpeg_finish_decompress) finish_decompress;
    decltype(&::jpeg_destroy_decompress) destroy_decompress;
};

struct GifCalls {
    decltype(&::DGifOpen) open;
    decltype(&::DGifGetRecordType) get_record_type;
    decltype(&::DGifGetExtension) get_extension;
    decltype(&::DGifGetExtensionNext) get_extension_next;
    decltype(&::DGifGetImageDesc) get_image_desc;
    decltype(&::DGifGetLine) get_line;
    decltype(&::DGifCloseFile) close_file;
};

struct WebpCalls {
    decltype(&::WebPGetFeaturesInternal) get_features;
    decltype(&::WebPDecodeBGRAInto) decode_bgra_into;
};

// Each loads its library on the first call (once per process, kept until the
// end); null when the library or one of its calls is missing.
const JpegCalls *jpeg_calls();
const GifCalls *gif_calls();
const WebpCalls *webp_calls();

}  // namespace dt_host
