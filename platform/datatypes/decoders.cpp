// Loading the picture decoders' host libraries on first use (decoders.h).
#include "datatypes/decoders.h"
#include "host/hostcalls.h"

#include <mutex>

namespace dt_host {

namespace {

void *load(const char *soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

}  // namespace

const JpegCalls *jpeg_calls() {
    static std::once_flag once;
    static JpegCalls calls;
    static bool loaded = false;
    std::call_once(once, [] {
        void *l = load("libjpeg.so.62");
        loaded = l && host::find_call(l, "jpeg_std_error", calls.std_error) &&
                 host::find_call(l, "jpeg_CreateDecompress", calls.create_decompress) &&
                 host::find_call(l, "jpeg_mem_src", calls.mem_src) &&
                 host::find_call(l, "jpeg_read_header", calls.read_header) &&
                 host::find_call(l, "jpeg_start_decompress", calls.start_decompress) &&
                 host::find_call(l, "jpeg_read_scanlines", calls.read_scanlines) &&
                 host::find_call(l, "jpeg_finish_decompress", calls.finish_decompress) &&
                 host::find_call(l, "jpeg_destroy_decompress", calls.destroy_decompress);
    });
    return loaded ? &calls : nullptr;
}

const GifCalls *gif_calls() {
    static std::once_flag once;
    static GifCalls calls;
    static bool loaded = false;
    std::call_once(once, [] {
        void *l = load("libgif.so.7");
        loaded = l && host::find_call(l, "DGifOpen", calls.open) &&
                 host::find_call(l, "DGifGetRecordType", calls.get_record_type) &&
                 host::find_call(l, "DGifGetExtension", calls.get_extension) &&
                 host::find_call(l, "DGifGetExtensionNext", calls.get_extension_next) &&
                 host::find_call(l, "DGifGetImageDesc", calls.get_image_desc) &&
                 host::find_call(l, "DGifGetLine", calls.get_line) &&
                 host::find_call(l, "DGifCloseFile", calls.close_file);
    });
    return loaded ? &calls : nullptr;
}

const WebpCalls *webp_calls() {
    static std::once_flag once;
    static WebpCalls calls;
    static bool loaded = false;
    std::call_once(once, [] {
        void *l = load("libwebp.so.7");
        loaded = l && host::find_call(l, "WebPGetFeaturesInternal", calls.get_features) &&
                 host::find_call(l, "WebPDecodeBGRAInto", calls.decode_bgra_into);
    });
    return loaded ? &calls : nullptr;
}

}  // namespace dt_host
