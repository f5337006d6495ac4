// Loading the picture decoders' host libraries on first use (decoders.h).
#include "datatypes/decoders.h"
#include "host/hostcalls.h"

#include <mutex>

namespace dt_host {

namespace {

// A library's table of calls, filled once per process.
template <typename Calls>
struct Loaded {
    std::once_flag once;
    Calls calls;
    bool ok = false;
};

// Loads the library by its file name and finds its calls with find(library,
// calls) on the first call; the table, or null.
template <typename Calls, typename Find>
const Calls *load(Loaded<Calls> &l, const char *soname, Find find) {
    std::call_once(l.once, [&] {
        void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        l.ok = library && find(library, l.calls);
    });
    return l.ok ? &l.calls : nullptr;
}

using host::find_call;

}  // namespace

const JpegCalls *jpeg_calls() {
    static Loaded<JpegCalls> l;
    return load(l, "libjpeg.so.62", [](void *lib, JpegCalls &c) {
        return find_call(lib, "jpeg_std_error", c.std_error) &&
               find_call(lib, "jpeg_CreateDecompress", c.create_decompress) &&
               find_call(lib, "jpeg_mem_src", c.mem_src) &&
               find_call(lib, "jpeg_read_header", c.read_header) &&
               find_call(lib, "jpeg_start_decompress", c.start_decompress) &&
               find_call(lib, "jpeg_read_scanlines", c.read_scanlines) &&
               find_call(lib, "jpeg_finish_decompress", c.finish_decompress) &&
               find_call(lib, "jpeg_destroy_decompress", c.destroy_decompress);
    });
}

const GifCalls *gif_calls() {
    static Loaded<GifCalls> l;
    return load(l, "libgif.so.7", [](void *lib, GifCalls &c) {
        return find_call(lib, "DGifOpen", c.open) &&
               find_call(lib, "DGifGetRecordType", c.get_record_type) &&
               find_call(lib, "DGifGetExtension", c.get_extension) &&
               find_call(lib, "DGifGetExtensionNext", c.get_extension_next) &&
               find_call(lib, "DGifGetImageDesc", c.get_image_desc) &&
               find_call(lib, "DGifGetLine", c.get_line) &&
               find_call(lib, "DGifCloseFile", c.close_file);
    });
}

const WebpCalls *webp_calls() {
    static Loaded<WebpCalls> l;
    return load(l, "libwebp.so.7", [](void *lib, WebpCalls &c) {
        return find_call(lib, "WebPGetFeaturesInternal", c.get_features) &&
               find_call(lib, "WebPDecodeBGRAInto", c.decode_bgra_into);
    });
}

}  // namespace dt_host
