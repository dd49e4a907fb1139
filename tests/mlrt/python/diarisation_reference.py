"""Small random diarisation models in the published layouts, written as PyTorch modules with the
upstream parameter names, their checkpoints, and reference outputs on test audio."""
import math
import os
import sys

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F
import torchaudio.compliance.kaldi as kaldi

torch.manual_seed(11)
torch.set_num_threads(1)


class ParamSincFB(nn.Module):
    def __init__(self, n_filters=80, kernel_size=251, sample_rate=16000, min_low_hz=50, min_band_hz=50):
        super().__init__()
        self.n_filters, self.kernel_size, self.sample_rate = n_filters, kernel_size, sample_rate
        self.min_low_hz, self.min_band_hz = min_low_hz, min_band_hz
        half = kernel_size // 2
        to_mel = lambda hz: 2595 * np.log10(1 + hz / 700)
        to_hz = lambda mel: 700 * (10 ** (mel / 2595) - 1)
        mel = np.linspace(to_mel(30), to_mel(sample_rate / 2 - (min_low_hz + min_band_hz)), n_filters // 2 + 1, dtype="float32")
        hz = to_hz(mel) * (1 + 0.05 * np.random.default_rng(5).standard_normal(mel.shape)).astype("float32")
        self.low_hz_ = nn.Parameter(torch.from_numpy(hz[:-1].astype("float32")).view(-1, 1))
        self.band_hz_ = nn.Parameter(torch.from_numpy(np.diff(hz).astype("float32")).view(-1, 1))
        self.register_buffer("window_", torch.from_numpy(np.hamming(kernel_size)[:half]).float())
        self.register_buffer("n_", 2 * np.pi * (torch.arange(-half, 0.0).view(1, -1) / sample_rate))

    def filters(self):
        low = self.min_low_hz + torch.abs(self.low_hz_)
        high = torch.clamp(low + self.min_band_hz + torch.abs(self.band_hz_), self.min_low_hz, self.sample_rate / 2)
        band = (high - low)[:, 0]
        ft_low, ft_high = torch.matmul(low, self.n_), torch.matmul(high, self.n_)
        cos_left = ((torch.sin(ft_high) - torch.sin(ft_low)) / (self.n_ / 2)) * self.window_
        cos = torch.cat([cos_left, 2 * band.view(-1, 1), torch.flip(cos_left, dims=[1])], dim=1)
        sin_left = ((torch.cos(ft_low) - torch.cos(ft_high)) / (self.n_ / 2)) * self.window_
        sin = torch.cat([sin_left, torch.zeros_like(band.view(-1, 1)), -torch.flip(sin_left, dims=[1])], dim=1)
        bank = torch.cat([cos / (2 * band[:, None]), sin / (2 * band[:, None])], dim=0)
        return bank.view(self.n_filters, 1, self.kernel_size)


class Encoder(nn.Module):
    def __init__(self, filterbank, stride):
        super().__init__()
        self.filterbank, self.stride = filterbank, stride

    def forward(self, x):
        return F.conv1d(x, self.filterbank.filters(), stride=self.stride)


def jitter_norm(norm):
    with torch.no_grad():
        norm.weight.copy_(1 + 0.2 * torch.randn_like(norm.weight))
        norm.bias.copy_(0.2 * torch.randn_like(norm.bias))


class SincNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.wav_norm1d = nn.InstanceNorm1d(1, affine=True)
        self.conv1d = nn.ModuleList([Encoder(ParamSincFB(), 10), nn.Conv1d(80, 60, 5), nn.Conv1d(60, 60, 5)])
        self.pool1d = nn.ModuleList([nn.MaxPool1d(3, stride=3) for _ in range(3)])
        self.norm1d = nn.ModuleList([nn.InstanceNorm1d(c, affine=True) for c in (80, 60, 60)])
        for norm in [self.wav_norm1d, *self.norm1d]:
            jitter_norm(norm)

    def forward(self, x):
        x = self.wav_norm1d(x)
        for c, (conv, pool, norm) in enumerate(zip(self.conv1d, self.pool1d, self.norm1d)):
            x = conv(x)
            if c == 0:
                x = torch.abs(x)
            x = F.leaky_relu(norm(pool(x)))
        return x


class PyanNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.sincnet = SincNet()
        self.lstm = nn.LSTM(60, 128, num_layers=4, bidirectional=True, batch_first=True)
        self.linear = nn.ModuleList([nn.Linear(256, 128), nn.Linear(128, 128)])
        self.classifier = nn.Linear(128, 7)

    def forward(self, waveforms):
        x = self.sincnet(waveforms).transpose(1, 2)
        x, _ = self.lstm(x)
        for linear in self.linear:
            x = F.leaky_relu(linear(x))
        return F.log_softmax(self.classifier(x), dim=-1)


class BasicBlock(nn.Module):
    def __init__(self, in_planes, planes, stride):
        super().__init__()
        self.conv1 = nn.Conv2d(in_planes, planes, 3, stride, 1, bias=False)
        self.bn1 = nn.BatchNorm2d(planes)
        self.conv2 = nn.Conv2d(planes, planes, 3, 1, 1, bias=False)
        self.bn2 = nn.BatchNorm2d(planes)
        self.shortcut = nn.Sequential()
        if stride != 1 or in_planes != planes:
            self.shortcut = nn.Sequential(nn.Conv2d(in_planes, planes, 1, stride, bias=False), nn.BatchNorm2d(planes))

    def forward(self, x):
        out = F.relu(self.bn1(self.conv1(x)))
        out = self.bn2(self.conv2(out))
        return F.relu(out + self.shortcut(x))


def stats_pool(sequences, weights):
    weights = weights.unsqueeze(1)
    if sequences.shape[2] != weights.shape[2]:
        weights = F.interpolate(weights, size=sequences.shape[2], mode="linear", align_corners=False)
    v1 = weights.sum(dim=2)
    mean = torch.sum(sequences * weights, dim=2) / v1
    dx2 = torch.square(sequences - mean.unsqueeze(2))
    v2 = torch.square(weights).sum(dim=2)
    var = torch.sum(dx2 * weights, dim=2) / (v1 - v2 / v1)
    return torch.cat([mean, torch.sqrt(var)], dim=1)


class ResNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.conv1 = nn.Conv2d(1, 32, 3, 1, 1, bias=False)
        self.bn1 = nn.BatchNorm2d(32)
        planes, layers = 32, []
        for stage, blocks in enumerate([3, 4, 6, 3]):
            out_planes = 32 << stage
            strides = [1 if stage == 0 else 2] + [1] * (blocks - 1)
            seq = []
            for s in strides:
                seq.append(BasicBlock(planes, out_planes, s))
                planes = out_planes
            setattr(self, "layer%d" % (stage + 1), nn.Sequential(*seq))
        self.seg_1 = nn.Linear(5120, 256)
        for m in self.modules():
            if isinstance(m, nn.BatchNorm2d):
                with torch.no_grad():
                    m.running_mean.copy_(0.1 * torch.randn_like(m.running_mean))
                    m.running_var.copy_(0.5 + torch.rand_like(m.running_var))
                    m.weight.copy_(1 + 0.1 * torch.randn_like(m.weight))
                    m.bias.copy_(0.1 * torch.randn_like(m.bias))

    def forward(self, fbank, weights):
        x = fbank.permute(0, 2, 1).unsqueeze(1)
        x = F.relu(self.bn1(self.conv1(x)))
        for stage in range(4):
            x = getattr(self, "layer%d" % (stage + 1))(x)
        x = x.reshape(x.shape[0], -1, x.shape[-1])
        return self.seg_1(stats_pool(x, weights))


class WeSpeaker(nn.Module):
    def __init__(self):
        super().__init__()
        self.resnet = ResNet()


def fbank(waveforms):
    rows = [kaldi.fbank(w.unsqueeze(0) * (1 << 15), num_mel_bins=80, frame_length=25, frame_shift=10, dither=0.0,
                        sample_frequency=16000, window_type="hamming", use_energy=False) for w in waveforms]
    features = torch.stack(rows)
    return features - torch.mean(features, dim=1, keepdim=True)


def audio(count):
    t = np.arange(160000) / 16000.0
    rng = np.random.default_rng(3)
    windows = []
    for i in range(count):
        tone = sum(0.2 * np.sin(2 * np.pi * f * t + i) * (0.5 + 0.5 * np.sin(2 * np.pi * 0.7 * (k + 1) * t))
                   for k, f in enumerate([180 + 40 * i, 440, 1250, 3100]))
        windows.append(tone + 0.05 * rng.standard_normal(t.shape))
    return torch.tensor(np.stack(windows), dtype=torch.float32)


def lightning(state_dict):
    return {"state_dict": state_dict, "pytorch-lightning_version": "1.9.0", "epoch": 3,
            "hyper_parameters": {"sample_rate": 16000, "num_channels": 1}}


def masks(count, frames=589):
    rng = np.random.default_rng(9)
    values = rng.uniform(0, 1, (count, frames)).astype("float32")
    values[:, 200:350] = 0
    return torch.from_numpy(values)


def plda_reference(out):
    rng = np.random.default_rng(21)
    mean1, mean2 = rng.standard_normal(256) * 0.1, rng.standard_normal(128) * 0.1
    lda = rng.standard_normal((256, 128)) / 16
    mu = rng.standard_normal(128) * 0.1
    tr = np.eye(128) + 0.1 * rng.standard_normal((128, 128))
    psi = rng.uniform(0.5, 20.0, 128)
    np.savez(os.path.join(out, "xvec_transform.npz"), mean1=mean1, mean2=mean2, lda=lda)
    np.savez(os.path.join(out, "plda.npz"), mu=mu, tr=tr, psi=psi)
    within = np.linalg.inv(tr.T @ tr)
    between = np.linalg.inv((tr.T / psi) @ tr)
    lower = np.linalg.cholesky(within)
    inverse = np.linalg.inv(lower)
    values, vectors = np.linalg.eigh(inverse @ between @ inverse.T)
    vectors = inverse.T @ vectors
    psi_out, tr_out = values[::-1], vectors.T[::-1]
    embeddings = rng.standard_normal((5, 256)).astype("float32")
    l2 = lambda x: x / np.linalg.norm(x, axis=-1, keepdims=True)
    x = np.sqrt(128) * l2((lda.T @ (np.sqrt(256) * l2(embeddings - mean1)).T).T - mean2)
    rho = (x - mu) @ tr_out.T
    return {"embeddings": embeddings, "rho": rho.astype("float32"), "psi": psi_out.astype("float32")}


def main(out):
    results = {}
    with torch.no_grad():
        segmentation = PyanNet().eval()
        torch.save(lightning(segmentation.state_dict()), os.path.join(out, "segmentation.bin"))
        windows = audio(3)
        results["audio"] = windows.numpy()
        results["segments"] = segmentation(windows.unsqueeze(1)).numpy()

        embedding = WeSpeaker().eval()
        torch.save(lightning(embedding.state_dict()), os.path.join(out, "embedding.bin"))
        features = fbank(windows)
        results["fbank"] = features.numpy()
        weights = masks(3)
        weights[1] = 0
        results["masks"] = weights.numpy()
        live = [0, 2]
        reference = embedding.resnet(features[live], weights[live])
        full = np.zeros((3, 256), dtype="float32")
        full[live] = reference.numpy()
        full[1] = embedding.resnet.seg_1.bias.numpy()
        results["speaker_embeddings"] = full
    results.update(plda_reference(out))
    np.savez(os.path.join(out, "reference.npz"), **results)


if __name__ == "__main__":
    main(sys.argv[1])
