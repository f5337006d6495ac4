// Picture decoding on arbitrary file contents through the datatypes framework:
// recognition, decoding and a full pixel read in both formats.
#include "datatypes/datatypes.h"
#include "dos/dos.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Each input goes through a file in T: because the picture object is opened by name. The header
// and colour registers fetched from that object belong to it, so they are read before it is
// disposed of at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BPTR file = IDOS->Open("T:picture_fuzz.bin", MODE_NEWFILE);
    if (!file)
        return 0;
    int32 written = IDOS->Write(file, data, static_cast<int32>(size));
    IDOS->Close(file);
    if (written != static_cast<int32>(size))
        return 0;
    Object *o = IDataTypes->NewDTObject("T:picture_fuzz.bin", DTA_GroupID, GID_PICTURE, PDTA_DestMode,
                                        PMODE_V43, PDTA_Remap, FALSE, TAG_END);
    if (!o)
        return 0;
    uintptr_t bmh = 0, colours = 0, regs = 0, alpha = 0;
    IDataTypes->GetDTAttrs(o, PDTA_BitMapHeader, &bmh, PDTA_NumColors, &colours, PDTA_ColorRegisters, &regs,
                           PDTA_AlphaChannel, &alpha, TAG_END);
    auto *h = reinterpret_cast<BitMapHeader *>(bmh);
    // At most 4194304 pixels: 2048 x 2048 just passes and takes a 16 MiB buffer. Larger pictures
    // skip only the pixel reads.
    if (h && size_t(h->bmh_Width) * h->bmh_Height <= (1u << 22)) {
        std::vector<uint8_t> argb(size_t(h->bmh_Width) * h->bmh_Height * 4);
        DoMethod(o, PDTM_READPIXELARRAY, argb.data(), PBPAFMT_ARGB, h->bmh_Width * 4u, 0, 0, h->bmh_Width,
                 h->bmh_Height);
        // One byte per pixel here, so the rows fill just the first quarter of the ARGB buffer.
        DoMethod(o, PDTM_READPIXELARRAY, argb.data(), PBPAFMT_LUT8, h->bmh_Width, 0, 0, h->bmh_Width,
                 h->bmh_Height);
    }
    // Volatile keeps the compiler from dropping reads whose values go unused.
    auto *cr = reinterpret_cast<volatile ColorRegister *>(regs);
    for (uintptr_t i = 0; cr && i < colours; i++)
        (void)cr[i].red;
    IDataTypes->DisposeDTObject(o);
    return 0;
}
