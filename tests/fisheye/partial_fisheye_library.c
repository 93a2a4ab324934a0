/* A library that passes for the dewarping library by name but has only part
 * of its interface: the binding must pass it over. */
int Fisheye_NewObj(void);
void Fisheye_Free(int handle);

int Fisheye_NewObj(void) { return 7; }
void Fisheye_Free(int handle) { (void)handle; }
