# 32-bit Windows. Floating point on SSE2, not the x87 unit: the x87's 80-bit
# intermediates would round twice where the number rules round once. The
# tests run in a pure 32-bit wine prefix, the closer match to a 32-bit
# Windows than a 64-bit one's WoW64.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VANTELOS_MINGW_TRIPLET i686-w64-mingw32)
set(VANTELOS_MINGW_FLAGS "-msse2 -mfpmath=sse")
set(VANTELOS_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
