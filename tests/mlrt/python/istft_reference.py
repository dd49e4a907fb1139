"""torch's inverse STFT of a random spectrum, as the speech decoder calls it (n_fft 20, hop 5, Hann).

Usage: istft_reference.py <folder>. Writes magnitude.npy and phase.npy [11, 13] and audio.npy.
"""
import os
import sys

import numpy as np
import torch


def main():
    folder = sys.argv[1]
    generator = torch.Generator().manual_seed(5)
    magnitude = torch.exp(torch.randn(11, 13, generator=generator))
    phase = torch.sin(torch.randn(11, 13, generator=generator) * 3.0) * 3.0
    audio = torch.istft(magnitude * torch.exp(phase * 1j), n_fft=20, hop_length=5, win_length=20,
                        window=torch.hann_window(20))
    np.save(os.path.join(folder, "magnitude.npy"), magnitude.numpy())
    np.save(os.path.join(folder, "phase.npy"), phase.numpy())
    np.save(os.path.join(folder, "audio.npy"), audio.numpy())


if __name__ == "__main__":
    main()
