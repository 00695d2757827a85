/*
 * Fills a TiffCalls by looking up each libtiff entry point by name in the library the build names.
 * Loading counts as successful only when every call resolves, and it then clears libtiff's
 * process-wide error and warning handlers.
 */
#include "TiffLibrary.h"

#include "platform/LibraryOnFirstUse.h"

namespace {

// The name serves both as the symbol string and as the TiffCalls member, so each use fills the
// field of the same name.
#define QUVAR_RESOLVE(name) ResolveCall(library, #name, calls.name)

bool Load(TiffCalls& calls) {
    void* library = LoadLibraryForGood(LibtiffName());
    // The && chain stops at the first call that fails to resolve, and Load returns false.
    return QUVAR_RESOLVE(TIFFClientOpen) && QUVAR_RESOLVE(TIFFClientOpenExt) &&
           QUVAR_RESOLVE(TIFFClose) && QUVAR_RESOLVE(TIFFFdOpenExt) && QUVAR_RESOLVE(TIFFFlush) &&
           QUVAR_RESOLVE(TIFFFlushData) && QUVAR_RESOLVE(TIFFGetField) &&
           QUVAR_RESOLVE(TIFFGetFieldDefaulted) && QUVAR_RESOLVE(TIFFGetStrileByteCount) &&
           QUVAR_RESOLVE(TIFFIsTiled) && QUVAR_RESOLVE(TIFFOpen) &&
           QUVAR_RESOLVE(TIFFOpenOptionsAlloc) && QUVAR_RESOLVE(TIFFOpenOptionsFree) &&
           QUVAR_RESOLVE(TIFFOpenOptionsSetErrorHandlerExtR) &&
           QUVAR_RESOLVE(TIFFOpenOptionsSetMaxSingleMemAlloc) &&
           QUVAR_RESOLVE(TIFFRGBAImageBegin) && QUVAR_RESOLVE(TIFFRGBAImageEnd) &&
           QUVAR_RESOLVE(TIFFRGBAImageGet) && QUVAR_RESOLVE(TIFFRGBAImageOK) &&
           QUVAR_RESOLVE(TIFFReadRawStrip) && QUVAR_RESOLVE(TIFFSetErrorHandler) &&
           QUVAR_RESOLVE(TIFFSetField) && QUVAR_RESOLVE(TIFFSetWarningHandler) &&
           QUVAR_RESOLVE(TIFFStripSize64) && QUVAR_RESOLVE(TIFFTileSize64) &&
           QUVAR_RESOLVE(TIFFWriteEncodedStrip) && QUVAR_RESOLVE(TIFFWriteRawStrip);
}

// Its own messages are never shown; failures reach the user through ours.
bool LoadQuietly(TiffCalls& calls) {
    if (!Load(calls))
        return false;
    // Runs only after every call resolved, since these handler setters are among them.
    calls.TIFFSetErrorHandler(nullptr);
    calls.TIFFSetWarningHandler(nullptr);
    return true;
}

} // namespace

// The library the program was built against, named by the build.
const char* LibtiffName() {
    return QUVAR_LIBTIFF_SONAME;
}

const TiffCalls* Libtiff() {
    // LoadQuietly is the loader handed to CallsOnFirstUse.
    return CallsOnFirstUse<TiffCalls, LoadQuietly>();
}
