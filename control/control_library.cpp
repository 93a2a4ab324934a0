// The control library's identity: what `velo-host --register` and a reader of
// `nm -D` see besides the component entry points.
extern "C" __attribute__((visibility("default"))) const char* VeloControlLibraryVersion() { return "0.1.0"; }
