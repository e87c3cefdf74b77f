#include "measurement/to_spectrum.h"
