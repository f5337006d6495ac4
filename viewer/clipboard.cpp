// Clipboard writes through iffparse.library: FORM FTXT holding one CHRS chunk,
// both of unknown size, on unit 0.
#include "viewer/clipboard.h"

#include "exec/exec.h"
#include "iffparse/iffparse.h"
#include "text/charset.h"
#include "text/strbuf.h"

namespace {

constexpr uint32 kIffParseVersion = 39;
constexpr int32 kClipUnit = 0;
constexpr uint32 ID_FTXT = MAKE_ID('F', 'T', 'X', 'T');
constexpr uint32 ID_CHRS = MAKE_ID('C', 'H', 'R', 'S');

// The form on an open handle; 1 when every chunk went in and the clip was stored.
int write_form(IFFParseIFace *iff_if, IFFHandle *iff, const char *bytes, uint32 len) {
    if (iff_if->PushChunk(iff, ID_FTXT, ID_FORM, IFFSIZE_UNKNOWN) != 0)
        return 0;
    int ok = 0;
    if (iff_if->PushChunk(iff, 0, ID_CHRS, IFFSIZE_UNKNOWN) == 0) {
        int32 want = static_cast<int32>(len);
        ok = want >= 0 && iff_if->WriteChunkBytes(iff, bytes, want) == want;
        ok = iff_if->PopChunk(iff) == 0 && ok;
    }
    // Popping the form stores it: a form whose chunk failed stays unpopped, so
    // CloseIFF drops it and the previous clip is kept.
    if (!ok)
        return 0;
    return iff_if->PopChunk(iff) == 0;
}

// The clip of len bytes; utf8 (when given) is the text they were converted
// from, for the desktop's clipboard.
int write_clip(const char *bytes, uint32 len, const char *utf8, uint32 utf8_len) {
    if (!bytes && len > 0)
        return 0;
    if (len > 0x7FFFFFF0u)
        return 0;
    Library *base = IExec->OpenLibrary("iffparse.library", kIffParseVersion);
    if (!base)
        return 0;
    auto *iff_if = reinterpret_cast<IFFParseIFace *>(IExec->GetInterface(base, "main", 1, nullptr));
    if (!iff_if) {
        IExec->CloseLibrary(base);
        return 0;
    }

    int ok = 0;
    IFFHandle *iff = iff_if->AllocIFF();
    if (iff) {
        ClipboardHandle *clip = iff_if->OpenClipboard(kClipUnit);
        if (clip) {
            iff->iff_Stream = clip;
            iff_if->InitIFFasClip(iff);
            if (iff_if->OpenIFF(iff, IFFF_WRITE) == 0) {
                if (utf8)
                    iff_if->SetDesktopText(iff, utf8, static_cast<int32>(utf8_len));
                ok = write_form(iff_if, iff, bytes ? bytes : "", len);
                iff_if->CloseIFF(iff);
            }
            iff_if->CloseClipboard(clip);
        }
        iff_if->FreeIFF(iff);
    }

    IExec->DropInterface(reinterpret_cast<Interface *>(iff_if));
    IExec->CloseLibrary(base);
    return ok;
}

}  // namespace

int clipboard_write_bytes(const char *bytes, uint32 len) { return write_clip(bytes, len, nullptr, 0); }

int clipboard_put_text(int32 charset, const char *text, uint32 len) {
    if (!text && len > 0)
        return 0;
    StrBuf conv;
    strbuf_init(&conv);
    int ok = 0;
    if (len == 0 || utf8_to_legacy(charset, text, len, &conv))
        ok = write_clip(conv.data ? conv.data : "", conv.len, text ? text : "", len);
    strbuf_free(&conv);
    return ok;
}
