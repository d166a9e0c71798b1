// A shared library named as the X library is, without any of its entry points.
extern "C" int keel_not_xcb() { return 0; }
