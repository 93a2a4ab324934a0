#ifndef VELO_FISHEYE_FISHEYE_API_H_
#define VELO_FISHEYE_FISHEYE_API_H_
/*
 * The fisheye dewarping library: turns the circular picture of a fisheye lens
 * into rectilinear pan/tilt/zoom views, a turned copy of the whole circle and
 * panoramas. A separate shared library with a C interface, loaded at run time
 * by name; it knows nothing of the viewer that loads it.
 *
 * Objects. Fisheye_NewObj makes one dewarping object and returns its handle
 * (non-negative), or -1 when no more objects can be made. Every other call
 * takes the handle first; a call with a handle that is negative, freed or
 * never issued does nothing (and returns 0 where it returns a value, but -1
 * from Fisheye_set_view_size, whose 0 means "unchanged"). Handles
 * are not reused for a long time after Fisheye_Free, so a stale handle does
 * not reach a newer object. Each object serialises its own calls: any thread
 * may call, and a Free while another thread renders waits for that render.
 *
 * Pictures. Pictures in and out are 24-bit (blue, green, red), stored
 * bottom-up (the first row in memory is the bottom one), each row padded to a
 * multiple of 4 bytes, described by a FisheyeBitmapInfoHeader (the layout of
 * the Windows BITMAPINFOHEADER). A header with a width or height below 2 or
 * above 8192, a negative height or another bit count is refused: the call
 * writes nothing. The buffers must hold stride x height bytes.
 *
 * Geometry. The lens sees the scene through a circle on the picture: its
 * centre (centreX, centreY) and diameter in picture pixels, counted from the
 * top-left corner with pixel edges at whole numbers (a disc covering columns
 * 100..299 has centreX 200 and diameter 200). A diameter of 0 or less, or a
 * negative centre, means the default circle: the picture's centre, diameter
 * the smaller picture side.
 *   The angle from the lens axis, theta, maps to the distance rho from the
 * circle's centre by the projection (Fisheye_set_projection_method):
 *     0 equidistant   rho = f * theta
 *     1 stereographic rho = 2 f tan(theta / 2)
 *     2 equisolid     rho = 2 f sin(theta / 2)
 * where f is the focal length times the circle's radius. With no focal length
 * set (0 or less) f is chosen so that the rim of the circle lies at the lens
 * model's half-angle (Fisheye_set_model): 90 degrees (a 180-degree lens) for
 * model 0, 95 degrees (190-degree) for model 1.
 *   Azimuths are degrees measured clockwise on the picture from the direction
 * of its bottom edge, plus the rotation bias (Fisheye_set_rotate_bia): with
 * bias 0, azimuth 0 points from the centre to the bottom of the picture, 90 to
 * its left, 180 to its top. The orientation (Fisheye_setRotation) says how the
 * camera turned its stream (0 as the lens sees it, 1 upside down, 2 mirrored,
 * 3 turned 180 degrees, 4 turned 90 degrees counterclockwise, 5 clockwise);
 * the library undoes it so that azimuths keep their meaning.
 *   Every view keeps the lens's handedness (nothing is mirrored), and "up" in
 * a view points away from the lens axis: for a camera on a ceiling, up is
 * towards the horizon.
 *
 * Views. A layout ("display mode", 1..12; an even mode is the same layout as
 * the odd one before it, shown full screen) has up to four views, each a
 * rectangle of the target picture. Fisheye_fisheye_dewrap_get_trans sets a
 * pan/tilt/zoom view, Fisheye_fisheye_get_proj_tran a turned circle (modes 5
 * and 6) or a panorama (any other mode); the call says which rectangle of the
 * target the view fills. Fisheye_fishEyeBmp_to_targetImg then renders every
 * view set for a mode, and paints black whatever of the target no view covers
 * and every point outside the circle. A view's sampling table is built only
 * when one of its parameters, the source size or a lens setting changed, so
 * setting the same view every frame costs nothing. Large targets are rendered
 * by two threads.
 *
 * Quality: 0 smooth (bilinear sampling), 1 fast (nearest sample; for pictures
 * that are moving anyway).
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On ELF systems the library is built with hidden symbols and these are
 * marked visible; a Windows DLL exports what its module-definition file
 * (exports.def) lists. */
#if defined(FISHEYE_BUILDING_LIBRARY) && !defined(_WIN32)
#define FISHEYE_API __attribute__((visibility("default")))
#else
#define FISHEYE_API
#endif

/* The picture description, laid out as the Windows BITMAPINFOHEADER. */
typedef struct FisheyeBitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight; /* positive: bottom-up rows */
  uint16_t biPlanes;
  uint16_t biBitCount; /* 24 */
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
} FisheyeBitmapInfoHeader;

/* The horizontal field of view, in degrees, of a pan/tilt/zoom view at zoom
 * step 0 (widest) to 9 (narrowest): 110 - 10 * step. */
static inline int Fisheye_fov_of_zoom_step(int step) {
  return 110 - 10 * (step < 0 ? 0 : step > 9 ? 9 : step);
}

/* A new object: its handle, or -1. */
FISHEYE_API int Fisheye_NewObj(void);

/* Frees the object; the handle is dead afterwards. */
FISHEYE_API void Fisheye_Free(int handle);

/* The focal length as a fraction of the circle's radius (see Geometry);
 * 0 or less: chosen from the lens model. */
FISHEYE_API void Fisheye_set_focal_length(int handle, float focalLength);

/* The rotation bias in degrees, added to every azimuth (initially 0). */
FISHEYE_API void Fisheye_set_rotate_bia(int handle, int degrees);
FISHEYE_API float Fisheye_get_rotate_bia(int handle);

/* 0 equidistant, 1 stereographic, 2 equisolid; other values: equidistant. */
FISHEYE_API void Fisheye_set_projection_method(int handle, int method);

/* Which pan and tilt bring a point of a pan/tilt/zoom view to its centre.
 *   x, y: the point in the view, y counted from the view's bottom row;
 *   panTilt: receives the pan (0..359) and tilt (0..90, the lens's half-angle
 *     at most), rounded to whole degrees; may be null;
 *   exact: receives the same two as floats (float[2]); may be null;
 *   viewWidth, viewHeight: the view's size in pixels;
 *   fovDegrees: its horizontal field of view (Fisheye_fov_of_zoom_step);
 *   pan, tilt: the angles the view shows now (as in dewrap_get_trans).
 * Uses the object's lens settings and the circle of the last view set. The
 * outputs are left alone when the view size or field of view is unusable. */
FISHEYE_API void Fisheye_computeRotate(int handle, int x, int y, int* panTilt, float* exact, int viewWidth,
                                       int viewHeight, int fovDegrees, int pan, int tilt);

/* Forgets views and their tables: those of `displayMode` (-1: every mode),
 * only view `view` of it when view >= 0. With release non-zero the memory is
 * given back too. `reserved` must be 0. */
FISHEYE_API void Fisheye_fisheye_clear_trans(int handle, int displayMode, int view, int release, int reserved0,
                                             int reserved1);

/* Sets view `view` (0..3) of `displayMode` to a pan/tilt/zoom view:
 *   pan: azimuth of the view's centre in degrees (any value, taken modulo 360);
 *   tilt: its angle from the lens axis in degrees, 0..180;
 *   fovDegrees: horizontal field of view, 1..170;
 *   left, top, width, height: the rectangle of the target it fills;
 *   centreX, centreY, diameter: the circle (see Geometry);
 *   quality: 0 smooth, 1 fast;
 *   vFovDegrees: vertical field of view, 0 for square pixels;
 *   reserved: 0. */
FISHEYE_API void Fisheye_fisheye_dewrap_get_trans(int handle, int displayMode, int pan, int tilt, float fovDegrees,
                                                  int view, int left, int top, int width, int height, int centreX,
                                                  int centreY, int diameter, int quality, int vFovDegrees,
                                                  int reserved);

/* Renders every view set for `displayMode` from `source` into `target`. */
FISHEYE_API void Fisheye_fishEyeBmp_to_targetImg(int handle, const uint8_t* source,
                                                 const FisheyeBitmapInfoHeader* sourceHeader, uint8_t* target,
                                                 const FisheyeBitmapInfoHeader* targetHeader, int displayMode);

/* Renders a two-band panorama straight into `target`: the upper half of the
 * target shows the 180 degrees of azimuth centred on `azimuth`, the lower half
 * the other 180 degrees; the circle and quality as in dewrap_get_trans. */
FISHEYE_API void Fisheye_fisheye_180x2(int handle, int azimuth, const uint8_t* source,
                                       const FisheyeBitmapInfoHeader* sourceHeader, int centreX, int centreY,
                                       int diameter, uint8_t* target, const FisheyeBitmapInfoHeader* targetHeader,
                                       int quality);

/* Sets view `view` (0..3) of `displayMode` to a projected view:
 *   modes 5 and 6, a turned circle: the whole circle, as large as fits the
 *     rectangle, turned so that azimuth `angle` is at its top;
 *   any other mode, a panorama: azimuth runs left to right across the
 *     rectangle, centred on `angle`, over `hSpanDegrees` (0: 360); the angle
 *     from the axis runs from the rim at the top towards the axis, over
 *     `vSpanDegrees` (0: as many degrees per pixel as across, at most the
 *     lens's half-angle), moved `verticalAngle` degrees towards the axis;
 *   left, top, width, height, centreX, centreY, diameter, quality: as in
 *     dewrap_get_trans. */
FISHEYE_API void Fisheye_fisheye_get_proj_tran(int handle, int displayMode, int view, int angle, int verticalAngle,
                                               int left, int top, int width, int height, int centreX, int centreY,
                                               int diameter, int quality, int vSpanDegrees, int hSpanDegrees);

/* The source picture's size: non-zero when it changed, so that every table
 * will be rebuilt (a render with another size also notices by itself). */
FISHEYE_API int Fisheye_set_img_size(int handle, int width, int height);

/* The target picture's size: 1 when it changed, 0 when not, -1 refused. */
FISHEYE_API int Fisheye_set_view_size(int handle, int width, int height);

/* The sensor variant (0: 2592x1944, 1: 2048x1536, 2: other); kept for the
 * caller, no effect on the geometry. */
FISHEYE_API void Fisheye_setSensorMode(int handle, int variant);

/* The lens model: 0 a 180-degree lens, 1 a 190-degree lens; others as 0. */
FISHEYE_API void Fisheye_set_model(int handle, int variant);

/* The stream's orientation code 0..5 (see Geometry); others as 0. */
FISHEYE_API void Fisheye_setRotation(int handle, unsigned int orientation);

/* Reserves table memory for every view set so far, width x height pixels
 * each, so that rebuilding their tables up to that size allocates nothing. */
FISHEYE_API void Fisheye_trans_grow(int handle, int width, int height);

/* The process-wide lock that the viewer's codec calls share with this
 * library: 1 acquires (waiting), 0 releases. Not recursive. Returns 0, or -1
 * for a release of a lock that is not held. */
FISHEYE_API int FFmpegLock(int acquire);

#ifdef __cplusplus
}
#endif

#endif /* VELO_FISHEYE_FISHEYE_API_H_ */
