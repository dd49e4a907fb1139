"""The speech decoder's generator (harmonic source, upsampling, Snake residual blocks, inverse STFT) in
torch, small and random, with its noise and harmonic phases as explicit inputs.

Usage: kokoro_generator_reference.py <folder>. Writes kokoro.pth (a "decoder" part holding only the
generator, names with "module."), config.json with the "istftnet" sizes, and as .npy: the generator's
input x [channels, points], the style, the pitch curve f0, the harmonic phases, the noise
[samples, harmonics], the source spectrum [fft + 2, frames] and the audio; and the source spectrum of a
steady voiced curve without noise (f0_quiet.npy, source_quiet.npy).
Importable: the full-model reference builds its decoder's generator from Generator here.
"""
import json
import math
import os
import sys

import numpy as np
import torch
from torch import nn
import torch.nn.functional as F

from kokoro_reference import AdaIN1d

SAMPLE_RATE = 24000
HARMONICS = 9
ISTFTNET = {"upsample_kernel_sizes": [20, 12], "upsample_rates": [10, 6], "gen_istft_hop_size": 5,
            "gen_istft_n_fft": 20, "resblock_dilation_sizes": [[1, 3, 5], [1, 3, 5], [1, 3, 5]],
            "resblock_kernel_sizes": [3, 7, 11], "upsample_initial_channel": 64}
STYLE = 6


class AdaINResBlock1(nn.Module):
    def __init__(self, channels, kernel_size, dilation, style_dim):
        super().__init__()
        wn = nn.utils.weight_norm
        self.convs1 = nn.ModuleList([wn(nn.Conv1d(channels, channels, kernel_size, 1, dilation=d,
                                                  padding=d * (kernel_size - 1) // 2)) for d in dilation])
        self.convs2 = nn.ModuleList([wn(nn.Conv1d(channels, channels, kernel_size, 1, dilation=1,
                                                  padding=(kernel_size - 1) // 2)) for _ in dilation])
        self.adain1 = nn.ModuleList([AdaIN1d(style_dim, channels) for _ in dilation])
        self.adain2 = nn.ModuleList([AdaIN1d(style_dim, channels) for _ in dilation])
        self.alpha1 = nn.ParameterList([nn.Parameter(torch.ones(1, channels, 1)) for _ in dilation])
        self.alpha2 = nn.ParameterList([nn.Parameter(torch.ones(1, channels, 1)) for _ in dilation])

    def forward(self, x, s):
        for c1, c2, n1, n2, a1, a2 in zip(self.convs1, self.convs2, self.adain1, self.adain2, self.alpha1, self.alpha2):
            xt = n1(x, s)
            xt = xt + (1 / a1) * (torch.sin(a1 * xt) ** 2)
            xt = c1(xt)
            xt = n2(xt, s)
            xt = xt + (1 / a2) * (torch.sin(a2 * xt) ** 2)
            xt = c2(xt)
            x = xt + x
        return x


def sine_source(f0, upsample_scale, phases, noise):
    """f0 [1, samples, 1] at the audio rate to the harmonics [1, samples, 9], as upstream's sine
    generator computes them, with phases [9] (radians) added to each harmonic and the noise given."""
    fn = f0 * torch.arange(1, HARMONICS + 1, dtype=torch.float32).view(1, 1, -1)
    rad = (fn / SAMPLE_RATE) % 1
    rad = F.interpolate(rad.transpose(1, 2), scale_factor=1 / upsample_scale, mode="linear").transpose(1, 2)
    phase = torch.cumsum(rad, dim=1) * 2 * torch.pi
    phase = F.interpolate(phase.transpose(1, 2) * upsample_scale, scale_factor=upsample_scale,
                          mode="linear").transpose(1, 2)
    sines = torch.sin(phase + phases.view(1, 1, -1)) * 0.1
    uv = (f0 > 10).type(torch.float32)
    noise_amp = uv * 0.003 + (1 - uv) * 0.1 / 3
    return sines * uv + noise_amp * noise


class SourceModule(nn.Module):
    def __init__(self):
        super().__init__()
        self.l_linear = nn.Linear(HARMONICS, 1)

    def forward(self, f0, upsample_scale, phases, noise):
        return torch.tanh(self.l_linear(sine_source(f0, upsample_scale, phases, noise)))


class Generator(nn.Module):
    def __init__(self, style_dim, c):
        super().__init__()
        wn = nn.utils.weight_norm
        rates, kernels = c["upsample_rates"], c["upsample_kernel_sizes"]
        initial = c["upsample_initial_channel"]
        self.num_kernels = len(c["resblock_kernel_sizes"])
        self.num_upsamples = len(rates)
        self.n_fft, self.hop = c["gen_istft_n_fft"], c["gen_istft_hop_size"]
        self.upsample_scale = math.prod(rates) * self.hop
        self.m_source = SourceModule()
        self.noise_convs, self.noise_res, self.ups, self.resblocks = (nn.ModuleList() for _ in range(4))
        for i, (u, k) in enumerate(zip(rates, kernels)):
            self.ups.append(wn(nn.ConvTranspose1d(initial // 2 ** i, initial // 2 ** (i + 1), k, u, padding=(k - u) // 2)))
        for i in range(self.num_upsamples):
            ch = initial // 2 ** (i + 1)
            for k, d in zip(c["resblock_kernel_sizes"], c["resblock_dilation_sizes"]):
                self.resblocks.append(AdaINResBlock1(ch, k, d, style_dim))
            if i + 1 < self.num_upsamples:
                stride = math.prod(rates[i + 1:])
                self.noise_convs.append(nn.Conv1d(self.n_fft + 2, ch, kernel_size=stride * 2, stride=stride,
                                                  padding=(stride + 1) // 2))
                self.noise_res.append(AdaINResBlock1(ch, 7, [1, 3, 5], style_dim))
            else:
                self.noise_convs.append(nn.Conv1d(self.n_fft + 2, ch, kernel_size=1))
                self.noise_res.append(AdaINResBlock1(ch, 11, [1, 3, 5], style_dim))
        self.conv_post = wn(nn.Conv1d(ch, self.n_fft + 2, 7, 1, padding=3))
        self.window = torch.hann_window(self.n_fft)

    def source(self, f0_curve, phases, noise):
        f0 = torch.repeat_interleave(f0_curve, self.upsample_scale, dim=-1)[:, :, None]
        merged = self.m_source(f0, self.upsample_scale, phases, noise).transpose(1, 2).squeeze(1)
        # In f64, and with an exactly real bin's sine part zero: its phase, 0 or pi, would otherwise be
        # the sign of a rounding error (the first frame, mirrored about its centre, is all real).
        spectrum = torch.stft(merged.double(), self.n_fft, self.hop, self.n_fft, window=torch.hann_window(self.n_fft, dtype=torch.float64),
                              return_complex=True)
        imag = torch.where(spectrum.imag.abs() < 1e-9, torch.zeros_like(spectrum.imag), spectrum.imag)
        return torch.cat([torch.abs(spectrum), torch.atan2(imag, spectrum.real)], dim=1).float()

    def stages(self, x, s, har):
        """The upsampling stages and the last convolution, from x and the source spectrum har to the
        log magnitudes and phase inputs [1, fft + 2, frames]."""
        for i in range(self.num_upsamples):
            x = F.leaky_relu(x, negative_slope=0.1)
            x_source = self.noise_res[i](self.noise_convs[i](har), s)
            x = self.ups[i](x)
            if i == self.num_upsamples - 1:
                x = F.pad(x, (1, 0), mode="reflect")
            x = x + x_source
            xs = sum(self.resblocks[i * self.num_kernels + j](x, s) for j in range(self.num_kernels))
            x = xs / self.num_kernels
        return self.conv_post(F.leaky_relu(x))

    def forward(self, x, s, f0_curve, phases, noise):
        x = self.stages(x, s, self.source(f0_curve, phases, noise))
        bins = self.n_fft // 2 + 1
        spec, phase = torch.exp(x[:, :bins, :]), torch.sin(x[:, bins:, :])
        return torch.istft(spec * torch.exp(phase * 1j), self.n_fft, self.hop, self.n_fft, window=self.window)


def randomise_generator(generator, random):
    """Random weights that keep the signal in a sensible range: Snake's alphas near 1, the last
    convolution small so its exponent stays near 1."""
    with torch.no_grad():
        for name, parameter in generator.named_parameters():
            noise = torch.randn(parameter.shape, generator=random)
            if ".alpha" in name:
                parameter.copy_(1.0 + 0.2 * noise)
            elif parameter.dim() > 1:
                parameter.copy_(noise * 1.2 / math.sqrt(parameter.shape[1] * parameter.shape[-1]))
            else:
                parameter.copy_(noise * 0.2 + (1.0 if name.endswith("weight") else 0.0))
        generator.conv_post.weight_g.mul_(0.1)


def main():
    folder = sys.argv[1]
    random = torch.Generator().manual_seed(21)
    generator = Generator(STYLE, ISTFTNET)
    randomise_generator(generator, random)
    generator.eval()
    checkpoint = {"decoder": {"module.generator." + key: value for key, value in generator.state_dict().items()}}
    torch.save(checkpoint, os.path.join(folder, "kokoro.pth"))
    with open(os.path.join(folder, "config.json"), "w") as out:
        json.dump({"istftnet": ISTFTNET}, out)

    points = 6
    x = torch.randn(1, ISTFTNET["upsample_initial_channel"], points, generator=random)
    style = torch.randn(1, STYLE, generator=random)
    # Voiced, unvoiced (below 10 Hz) and a high pitch whose upper harmonics wrap the phase quickly.
    f0 = torch.tensor([[180.0, 185.0, 5.0, 0.0, 2400.0, 120.0]])
    phases = torch.rand(HARMONICS, generator=random) * 6.0 - 3.0
    noise = torch.randn(1, points * generator.upsample_scale, HARMONICS, generator=random)
    with torch.no_grad():
        source = generator.source(f0, phases, noise)[0]
        audio = generator(x, style, f0, phases, noise)[0]
        quiet_f0 = torch.full((1, points), 150.0)
        quiet = torch.zeros_like(noise)
        source_quiet = generator.source(quiet_f0, torch.zeros(HARMONICS), quiet)[0]
    arrays = {"x": x[0], "style": style[0], "f0": f0[0], "phases": phases, "noise": noise[0], "source": source,
              "audio": audio, "f0_quiet": quiet_f0[0], "source_quiet": source_quiet}
    for name, value in arrays.items():
        np.save(os.path.join(folder, name + ".npy"), value.numpy().astype(np.float32))


if __name__ == "__main__":
    main()
