"""The synthesis benchmark's peer network: the Kokoro network the published-size checkpoint holds, exported
to ONNX for onnxruntime, doing what one mlrt prediction does (text encoder, durations, the acoustic
side at the chunk's frame count, no noise).

Usage: kokoro_onnx_export.py <folder> <most samples> <chunk>... Reads <folder>/kokoro.pth and, per chunk,
<chunk>.ids (int32 token ids) and <chunk>.voice (float32 voice row); writes <chunk>.frames (int64 token
of each frame, from torch's durations rounded and capped as mlrt does) and kokoro.onnx for the frame
count they share.

torch 1.13 exports neither complex tensors, STFT nor atan2, so the source's STFT and the closing inverse
STFT are written here as the same arithmetic in convolutions (a DFT basis, overlap-add); the export is
checked against the reference generator's torch.stft/istft before it is written.
"""
import math
import os
import sys

import numpy as np
import torch
from torch import nn
import torch.nn.functional as F

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mlrt", "python"))
import kokoro_generator_reference as generator_reference  # noqa: E402
import kokoro_reference as reference  # noqa: E402
import kokoro_published_model as published  # noqa: E402


def atan2(y, x):
    """atan2 from atan, as ONNX has it."""
    half = torch.where(y >= 0, torch.ones_like(y), -torch.ones_like(y)) * math.pi
    straight = torch.atan(y / x)
    return torch.where(x > 0, straight, torch.where(x < 0, straight + half, torch.sign(y) * (math.pi / 2)))


class ExportedGenerator(nn.Module):
    """The reference generator with its noise at zero and its (inverse) STFTs as convolutions."""

    def __init__(self, generator):
        super().__init__()
        self.g = generator
        n, bins = generator.n_fft, generator.n_fft // 2 + 1
        window = torch.hann_window(n, dtype=torch.float64)
        angles = 2 * math.pi * torch.outer(torch.arange(bins, dtype=torch.float64), torch.arange(n, dtype=torch.float64)) / n
        self.register_buffer("analysis", torch.cat([torch.cos(angles), -torch.sin(angles)]).mul(window).unsqueeze(1).float())
        weights = torch.full((bins, 1), 2.0 / n, dtype=torch.float64)
        weights[0], weights[-1] = 1.0 / n, 1.0 / n
        synthesis = torch.cat([torch.cos(angles) * weights, -torch.sin(angles) * weights]).mul(window)
        self.register_buffer("synthesis", synthesis.unsqueeze(1).float())
        self.register_buffer("window_square", window.square().view(1, 1, n).float())

    def source(self, f0_curve, phases):
        g = self.g
        f0 = f0_curve.unsqueeze(-1).expand(-1, -1, g.upsample_scale).reshape(1, -1, 1)
        fn = f0 * torch.arange(1, generator_reference.HARMONICS + 1, dtype=torch.float32).view(1, 1, -1)
        rad = F.interpolate(((fn / generator_reference.SAMPLE_RATE) % 1).transpose(1, 2), scale_factor=1 / g.upsample_scale,
                            mode="linear")
        phase = F.interpolate(torch.cumsum(rad, dim=2) * 2 * math.pi * g.upsample_scale, scale_factor=g.upsample_scale,
                              mode="linear").transpose(1, 2)
        voiced = (f0 > 10).float()
        merged = torch.tanh(g.m_source.l_linear(torch.sin(phase + phases.view(1, 1, -1)) * 0.1 * voiced)).transpose(1, 2)
        half = g.n_fft // 2
        spectrum = F.conv1d(F.pad(merged, (half, half), mode="reflect"), self.analysis, stride=g.hop)
        bins = half + 1
        re, im = spectrum[:, :bins], spectrum[:, bins:]
        # An exactly real bin's phase, 0 or pi, must not be the sign of a rounding error.
        im = torch.where(im.abs() < 1e-6, torch.zeros_like(im), im)
        return torch.cat([torch.sqrt(re * re + im * im), atan2(im, re)], dim=1)

    def inverse(self, magnitude, phase):
        g = self.g
        frames = torch.cat([magnitude * torch.cos(phase), magnitude * torch.sin(phase)], dim=1)
        audio = F.conv_transpose1d(frames, self.synthesis, stride=g.hop)
        envelope = F.conv_transpose1d(torch.ones_like(frames[:, :1]), self.window_square, stride=g.hop)
        half = g.n_fft // 2
        return (audio / envelope)[0, 0, half:half + g.hop * (frames.shape[-1] - 1)]

    def forward(self, x, s, f0_curve, phases):
        return self.body(x, s, self.source(f0_curve, phases))

    def body(self, x, s, har):
        x = self.g.stages(x, s, har)
        bins = self.g.n_fft // 2 + 1
        return self.inverse(torch.exp(x[:, :bins, :]), torch.sin(x[:, bins:, :]))


class Synthesis(nn.Module):
    """ids [1, tokens], a voice row [1, 2 * style], phases [9] and each frame's token [frames] to the
    durations [1, tokens] and the audio [samples]."""

    def __init__(self, parts, style):
        super().__init__()
        self.bert, self.bert_encoder = parts["bert"], parts["bert_encoder"]
        self.predictor, self.text_encoder, self.decoder = parts["predictor"], parts["text_encoder"], parts["decoder"]
        self.generator = ExportedGenerator(self.decoder.generator)
        self.style = style

    def forward(self, ids, ref_s, phases, frame_tokens):
        prosody_style, acoustic_style = ref_s[:, self.style:], ref_s[:, :self.style]
        d_en = self.bert_encoder(self.bert(ids))
        durations = self.predictor.durations(d_en, prosody_style, 1.0)
        aligned = self.predictor.text_encoder(d_en, prosody_style)[:, frame_tokens].transpose(-1, -2)
        f0, energy = self.predictor.curves(aligned, prosody_style)
        asr = self.text_encoder(ids)[:, :, frame_tokens]
        x = self.decoder.body(asr, f0, energy, acoustic_style)
        return durations, self.generator(x, acoustic_style, f0, phases)


def load_parts(folder, c, istftnet):
    parts = {"bert": reference.Albert(c["plbert"], c["n_token"]),
             "bert_encoder": nn.Linear(c["plbert"]["hidden_size"], c["hidden_dim"]),
             "predictor": reference.Predictor(c), "text_encoder": reference.TextEncoder(c), "decoder": reference.Decoder(c)}
    parts["decoder"].generator = generator_reference.Generator(c["style_dim"], istftnet)
    checkpoint = torch.load(os.path.join(folder, "kokoro.pth"))
    for name, part in parts.items():
        part.load_state_dict({key[len("module."):]: value for key, value in checkpoint[name].items()})
        part.eval()
    return parts


def fold_weight_norms(module):
    for child in module.modules():
        if hasattr(child, "weight_g"):
            nn.utils.remove_weight_norm(child)


def frame_tokens(durations, max_frames):
    """Each token's frames: rounded half to even, at least one, cut from the end to max_frames."""
    counts = [max(1, int(round(float(d)))) for d in durations]
    excess = sum(counts) - max_frames
    for i in reversed(range(len(counts))):
        cut = min(counts[i], max(excess, 0))
        counts[i] -= cut
        excess -= cut
    return torch.repeat_interleave(torch.arange(len(counts)), torch.tensor(counts))


def check_against_reference(model, ids, ref_s, phases, frames):
    """The convolutional STFTs must give the reference generator's source (phases modulo 2 pi, where the
    bin has a magnitude: a bin on the negative real axis is pi or -pi by the sign of a rounding error) and, from its source, its audio."""
    style = model.style
    d_en = model.bert_encoder(model.bert(ids))
    aligned = model.predictor.text_encoder(d_en, ref_s[:, style:])[:, frames].transpose(-1, -2)
    f0, energy = model.predictor.curves(aligned, ref_s[:, style:])
    x = model.decoder.body(model.text_encoder(ids)[:, :, frames], f0, energy, ref_s[:, :style])
    reference_generator = model.generator.g
    noise = torch.zeros(1, f0.shape[-1] * reference_generator.upsample_scale, generator_reference.HARMONICS)
    source = reference_generator.source(f0, phases, noise)
    difference = model.generator.source(f0, phases) - source
    # A bin of no magnitude has a phase of rounding errors.
    bins = source.shape[1] // 2
    magnitude = source[:, :bins]
    audible = torch.cat([torch.ones_like(magnitude), (magnitude > 1e-4 * magnitude.max()).float()], dim=1)
    source_error = float((torch.remainder(difference + math.pi, 2 * math.pi).sub(math.pi) * audible).abs().max())
    expected = reference_generator(x, ref_s[:, :style], f0, phases, noise)[0]
    audio = model.generator.body(x, ref_s[:, :style], source)
    error = float((expected - audio).square().mean().sqrt() / expected.square().mean().sqrt())
    print(f"exported STFTs against torch.stft/istft: source {source_error:.1e} apart, audio relative RMS error {error:.1e}")
    if not (source_error < 1e-3 and error < 1e-4):
        sys.exit("the exported network does not give the reference's audio")


def main():
    folder, most_samples, chunks = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    c = published.CONFIG
    parts = load_parts(folder, c, published.published_sizes())
    model = Synthesis(parts, c["style_dim"]).eval()
    # Each frame is two points of the pitch curve, each upsample_scale samples.
    max_frames = most_samples // (2 * model.generator.g.upsample_scale)
    fold_weight_norms(model)
    phases = torch.zeros(generator_reference.HARMONICS)
    with torch.no_grad():
        inputs = []
        for chunk in chunks:
            ids = torch.from_numpy(np.fromfile(os.path.join(folder, chunk + ".ids"), dtype=np.int32).astype(np.int64)).view(1, -1)
            ref_s = torch.from_numpy(np.fromfile(os.path.join(folder, chunk + ".voice"), dtype=np.float32)).view(1, -1)
            durations = model.predictor.durations(model.bert_encoder(model.bert(ids)), ref_s[:, c["style_dim"]:], 1.0)[0]
            frames = frame_tokens(durations, max_frames)
            frames.numpy().astype(np.int64).tofile(os.path.join(folder, chunk + ".frames"))
            print(f"{chunk}: {ids.shape[1]} tokens, {frames.shape[0]} frames")
            inputs.append((ids, ref_s, phases, frames))
        if len({frames.shape[0] for *_, frames in inputs}) != 1:
            sys.exit("the chunks' frame counts differ; the export has one")
        # On a short stretch: torch takes minutes for a whole chunk.
        ids, ref_s, phases, frames = inputs[0]
        check_against_reference(model, ids, ref_s, phases, frames[:40])
        torch.onnx.export(model, inputs[0], os.path.join(folder, "kokoro.onnx"), opset_version=14,
                          input_names=["input_ids", "ref_s", "random_phases", "frame_tokens"],
                          output_names=["durations", "audio"])


if __name__ == "__main__":
    main()
