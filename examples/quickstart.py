"""Run the whole XAFS processing chain on a real copper-foil spectrum.

E0 -> pre/post-edge normalization -> AUTOBK background removal -> chi(R) -> chi(q).
Prints the main results and, when matplotlib is installed, draws them into
build/quickstart.png: flattened mu(E) with E0, k^2 chi(k) with the forward
window, and |chi(R)| with the back-transform window.
"""

from pathlib import Path

import numpy as np

import velmora

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "tests" / "data" / "cu_metal_rt.xdi"
FIGURE = ROOT / "build" / "quickstart.png"

# Columns of this XDI file: energy (eV), i0, itrans, mutrans. Its one
# detected mapping is the stored "mutrans" column against energy.
measurement = velmora.Measurement(DATA.read_bytes())
energy, mu = measurement.arrays()

# Forward transform with its defaults (k 2 to 15 1/A, k-weight 2); the
# back-transform keeps the first coordination shell only.
forward = velmora.XrayFFTF()
first_shell = velmora.XrayFFTR(rmin=1.0, rmax=3.0)
spectrum = velmora.Spectrum(energy, mu).set_fft(forward).set_ifft(first_shell).ifft()

e0 = spectrum.e0()
k, chi = spectrum.k(), spectrum.chi()
r, chir_mag = spectrum.r(), spectrum.chir_mag()
q = spectrum.q()
peak = int(np.argmax(chir_mag))
at_e0 = int(np.searchsorted(energy, e0))
edge_step = spectrum.post_edge()[at_e0] - spectrum.pre_edge()[at_e0]
print(f"spectrum:   {DATA.name}, {len(energy)} points, {energy[0]:.1f} to {energy[-1]:.1f} eV")
print(f"E0:         {e0:.2f} eV")
print(f"edge step:  {edge_step:.4f}")
print(f"k range:    {k[0]:.2f} to {k[-1]:.2f} 1/A ({len(k)} points)")
print(f"|chi(R)|:   main peak {chir_mag[peak]:.4f} 1/A^3 at R = {r[peak]:.3f} A")
print(f"chi(q):     {len(q)} points up to q = {q[-1]:.2f} 1/A, "
      f"R window {first_shell.rmin:.1f} to {first_shell.rmax:.1f} A")

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    print("figure:     not drawn, matplotlib is not installed (make demo installs it)")
    raise SystemExit(0)

fig, (ax_e, ax_k, ax_r) = plt.subplots(1, 3, figsize=(14, 4.2))
fig.suptitle(DATA.name)

ax_e.plot(energy, spectrum.flat(), color="C0")
ax_e.axvline(e0, color="C3", linestyle="--", linewidth=1, label=f"$E_0$ = {e0:.1f} eV")
ax_e.set(xlabel="E (eV)", ylabel=r"flattened $\mu(E)$", title="normalized, flattened")
ax_e.legend(loc="lower right")

k2chi = chi * k**2
kwin_k, kwin = spectrum.kwin_k(), spectrum.kwin()
inside = (k >= forward.kmin) & (k <= forward.kmax)
window_height = 1.1 * np.abs(k2chi[inside]).max()
ax_k.plot(k, k2chi, color="C0", label=r"$k^2\chi(k)$")
ax_k.plot(kwin_k, kwin * window_height, color="C2",
          label=f"forward window {forward.kmin:g} to {forward.kmax:g} " + r"$\AA^{-1}$")
ax_k.axhline(0.0, color="0.6", linewidth=0.8)
ax_k.set(xlabel=r"$k$ ($\AA^{-1}$)", ylabel=r"$k^2\chi(k)$ ($\AA^{-2}$)", title="EXAFS, k-weight 2")
ax_k.set_ylim(-1.2 * window_height, 1.45 * window_height)
ax_k.legend(loc="upper center", ncol=2, fontsize="small")

ax_r.plot(r, chir_mag, color="C0", label=r"$|\chi(R)|$")
ax_r.axvspan(first_shell.rmin, first_shell.rmax, color="C2", alpha=0.15,
             label=f"back-transform window {first_shell.rmin:g} to {first_shell.rmax:g} " + r"$\AA$")
ax_r.axvline(r[peak], color="C3", linestyle=":", label=f"peak at {r[peak]:.2f} " + r"$\AA$")
ax_r.set(xlabel=r"$R$ ($\AA$)", ylabel=r"$|\chi(R)|$ ($\AA^{-3}$)", title="Fourier transform",
         xlim=(0, 6), ylim=(0, 1.4 * chir_mag.max()))
ax_r.legend(loc="upper right", fontsize="small")

fig.tight_layout()
FIGURE.parent.mkdir(parents=True, exist_ok=True)
fig.savefig(FIGURE, dpi=100)
print(f"figure:     {FIGURE}")
