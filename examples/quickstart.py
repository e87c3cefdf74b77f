"""Run the whole XAFS processing chain on a real copper-foil spectrum.

E0 -> pre/post-edge normalization -> AUTOBK background removal -> chi(R) -> chi(q).
Saves a figure of norm(E), k^2 chi(k) and |chi(R)| when matplotlib is installed.
"""

from pathlib import Path

import numpy as np

import velmora

DATA = Path(__file__).resolve().parent.parent / "tests" / "data" / "cu_metal_rt.xdi"

# Columns of this file: energy (eV), i0, itrans, mutrans.
table = np.loadtxt(DATA, comments="#")
energy, mu = table[:, 0], table[:, 3]

spectrum = velmora.Spectrum(energy, mu).ifft()

k, chi = spectrum.k(), spectrum.chi()
r, chir_mag = spectrum.r(), spectrum.chir_mag()
peak = int(np.argmax(chir_mag))
print(f"spectrum:   {DATA.name}, {len(energy)} points, {energy[0]:.1f} to {energy[-1]:.1f} eV")
print(f"E0:         {spectrum.e0():.2f} eV")
post, pre = spectrum.post_edge(), spectrum.pre_edge()
i0 = int(np.searchsorted(energy, spectrum.e0()))
print(f"edge step:  {post[i0] - pre[i0]:.4f}")
print(f"k range:    {k[0]:.2f} to {k[-1]:.2f} 1/A ({len(k)} points)")
print(f"|chi(R)|:   main peak {chir_mag[peak]:.4f} at R = {r[peak]:.3f} A")
print(f"chi(q):     {len(spectrum.q())} points up to q = {spectrum.q()[-1]:.2f} 1/A")

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    pass
else:
    fig, axes = plt.subplots(1, 3, figsize=(13, 3.8))
    axes[0].plot(energy, spectrum.norm())
    axes[0].set(xlabel="E (eV)", ylabel="normalized mu(E)")
    axes[1].plot(k, chi * k**2)
    axes[1].set(xlabel="k (1/A)", ylabel="k^2 chi(k)")
    axes[2].plot(r, chir_mag)
    axes[2].set(xlabel="R (A)", ylabel="|chi(R)|")
    fig.tight_layout()
    out = Path("quickstart.png")
    fig.savefig(out, dpi=100)
    print(f"figure:     {out.resolve()}")
