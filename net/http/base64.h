#pragma once
// Base64 is shared by HTTP, RTSP and the H.264 parameter sets; it lives in
// common. This header stays for the code that includes it from here.
#include "common/base64.h"
