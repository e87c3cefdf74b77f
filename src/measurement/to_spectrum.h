// The bridge from a measurement scan to a spectrum of the processing core:
// the only part of measurement input that sees the core.
#pragma once
