/* Stand-ins for libraries the loader must reject or report, built as shared
 * libraries for the loader tests:
 *   STUB_SWSCALE_MAJOR      a libswscale of that major version (or, with
 *   STUB_SWSCALE_CURRENT,   the one we build against), exporting every name
 *                           the loader binds except sws_scale;
 *   STUB_FISHEYE_WITH_LOCK  a fisheye library exporting FFmpegLock, which
 *                           counts its acquisitions;
 *   STUB_FISHEYE_NO_LOCK    a fisheye library without FFmpegLock.
 * Nothing here is ever called for real work: the loader only resolves names. */

#if defined(_WIN32)
#define STUB_EXPORT __declspec(dllexport)
#else
#define STUB_EXPORT __attribute__((visibility("default")))
#endif

#if defined(STUB_SWSCALE_CURRENT)
#include <libswscale/version.h>
#define STUB_SWSCALE_MAJOR LIBSWSCALE_VERSION_MAJOR
#endif

#if defined(STUB_SWSCALE_MAJOR)
STUB_EXPORT unsigned swscale_version(void) { return (unsigned)STUB_SWSCALE_MAJOR << 16; }
STUB_EXPORT void sws_freeContext(void* context) { (void)context; }
STUB_EXPORT int sws_getColorspaceDetails(void) { return -1; }
STUB_EXPORT int sws_setColorspaceDetails(void) { return -1; }
STUB_EXPORT void* sws_getContext(void) { return 0; }
#endif

#if defined(STUB_FISHEYE_WITH_LOCK)
static int acquisitions;
static int held;
STUB_EXPORT int FFmpegLock(int acquire) {
  if (acquire) {
    ++acquisitions;
    ++held;
  } else {
    --held;
  }
  return 0;
}
STUB_EXPORT int StubLockAcquisitions(void) { return acquisitions; }
STUB_EXPORT int StubLockHeld(void) { return held; }
#endif

#if defined(STUB_FISHEYE_NO_LOCK)
STUB_EXPORT int Fisheye_NewObj(void) { return 0; }
#endif
