"""A small random Kokoro-shaped model in the upstream checkpoint layout, and the durations it predicts.

Usage: kokoro_reference.py <folder>. Writes kokoro.pth (dict of parts, each a state dict whose names
carry "module."), config.json, the token ids and voice row used, the unrounded durations, and the
folded weight of one weight-normed convolution, frame counts forced
in for the tokens and the text features aligned to them, and the pitch branch's residual blocks'
input and output, the duration features aligned to the frames, the pitch and energy curves from them,
and the decoder body's output for those curves, all as .npy beside it.
"""
import json
import math
import os
import sys

import numpy as np
import torch
from torch import nn
import torch.nn.functional as F

CONFIG = {
    "n_token": 40,
    "hidden_dim": 12,
    "style_dim": 6,
    "n_layer": 2,
    "max_dur": 5,
    "plbert": {"hidden_size": 16, "num_attention_heads": 2, "intermediate_size": 24,
               "max_position_embeddings": 32, "num_hidden_layers": 3, "embedding_size": 8},
}


def gelu_new(x):
    return 0.5 * x * (1.0 + torch.tanh(math.sqrt(2.0 / math.pi) * (x + 0.044715 * torch.pow(x, 3.0))))


class Embeddings(nn.Module):
    def __init__(self, c, vocab):
        super().__init__()
        e = c["embedding_size"]
        self.word_embeddings = nn.Embedding(vocab, e)
        self.position_embeddings = nn.Embedding(c["max_position_embeddings"], e)
        self.token_type_embeddings = nn.Embedding(2, e)
        self.LayerNorm = nn.LayerNorm(e, eps=1e-12)

    def forward(self, ids):
        positions = torch.arange(ids.shape[1]).unsqueeze(0)
        x = self.word_embeddings(ids) + self.position_embeddings(positions) + self.token_type_embeddings(torch.zeros_like(ids))
        return self.LayerNorm(x)


class Attention(nn.Module):
    def __init__(self, c):
        super().__init__()
        h = c["hidden_size"]
        self.heads = c["num_attention_heads"]
        self.query, self.key, self.value, self.dense = (nn.Linear(h, h) for _ in range(4))
        self.LayerNorm = nn.LayerNorm(h, eps=1e-12)

    def forward(self, x):
        b, t, h = x.shape
        split = lambda y: y.view(b, t, self.heads, h // self.heads).transpose(1, 2)
        q, k, v = split(self.query(x)), split(self.key(x)), split(self.value(x))
        weights = torch.softmax(q @ k.transpose(-1, -2) / math.sqrt(h // self.heads), dim=-1)
        context = (weights @ v).transpose(1, 2).reshape(b, t, h)
        return self.LayerNorm(x + self.dense(context))


class AlbertLayer(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.attention = Attention(c)
        self.ffn = nn.Linear(c["hidden_size"], c["intermediate_size"])
        self.ffn_output = nn.Linear(c["intermediate_size"], c["hidden_size"])
        self.full_layer_layer_norm = nn.LayerNorm(c["hidden_size"], eps=1e-12)

    def forward(self, x):
        a = self.attention(x)
        return self.full_layer_layer_norm(self.ffn_output(gelu_new(self.ffn(a))) + a)


class Group(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.albert_layers = nn.ModuleList([AlbertLayer(c)])


class Encoder(nn.Module):
    def __init__(self, c):
        super().__init__()
        self.embedding_hidden_mapping_in = nn.Linear(c["embedding_size"], c["hidden_size"])
        self.albert_layer_groups = nn.ModuleList([Group(c)])
        self.layers = c["num_hidden_layers"]

    def forward(self, x):
        x = self.embedding_hidden_mapping_in(x)
        for _ in range(self.layers):
            x = self.albert_layer_groups[0].albert_layers[0](x)
        return x


class Albert(nn.Module):
    def __init__(self, c, vocab):
        super().__init__()
        self.embeddings = Embeddings(c, vocab)
        self.encoder = Encoder(c)
        self.pooler = nn.Linear(c["hidden_size"], c["hidden_size"])

    def forward(self, ids):
        return self.encoder(self.embeddings(ids))


class AdaLayerNorm(nn.Module):
    def __init__(self, style_dim, channels):
        super().__init__()
        self.channels = channels
        self.fc = nn.Linear(style_dim, channels * 2)

    def forward(self, x, s):
        gamma, beta = torch.chunk(self.fc(s).unsqueeze(1), 2, dim=-1)
        return (1 + gamma) * F.layer_norm(x, (self.channels,), eps=1e-5) + beta


class DurationEncoder(nn.Module):
    def __init__(self, style_dim, d_model, layers):
        super().__init__()
        self.lstms = nn.ModuleList()
        for _ in range(layers):
            self.lstms.append(nn.LSTM(d_model + style_dim, d_model // 2, batch_first=True, bidirectional=True))
            self.lstms.append(AdaLayerNorm(style_dim, d_model))

    def forward(self, x, s):
        styles = s.unsqueeze(1).expand(-1, x.shape[1], -1)
        x = torch.cat([x, styles], dim=-1)
        for block in self.lstms:
            if isinstance(block, AdaLayerNorm):
                x = torch.cat([block(x, s), styles], dim=-1)
            else:
                x, _ = block(x)
        return x


# The decoder's widths, fixed in the published network (1024, 64 and 512); the generator takes the last.
DECODER_WIDTH = 16
ASR_RESIDUAL = 4
DECODER_OUT = 8


class AdaIN1d(nn.Module):
    def __init__(self, style_dim, channels, affine=True):
        super().__init__()
        self.norm = nn.InstanceNorm1d(channels, affine=affine)
        self.fc = nn.Linear(style_dim, channels * 2)

    def forward(self, x, s):
        gamma, beta = torch.chunk(self.fc(s).unsqueeze(-1), 2, dim=1)
        return (1 + gamma) * self.norm(x) + beta


class AdainResBlk1d(nn.Module):
    def __init__(self, dim_in, dim_out, style_dim, upsample=False, affine=True):
        super().__init__()
        weight_norm = nn.utils.weight_norm
        self.upsample = upsample
        self.conv1 = weight_norm(nn.Conv1d(dim_in, dim_out, 3, 1, 1))
        self.conv2 = weight_norm(nn.Conv1d(dim_out, dim_out, 3, 1, 1))
        self.norm1 = AdaIN1d(style_dim, dim_in, affine)
        self.norm2 = AdaIN1d(style_dim, dim_out, affine)
        self.learned_sc = dim_in != dim_out
        if self.learned_sc:
            self.conv1x1 = weight_norm(nn.Conv1d(dim_in, dim_out, 1, 1, 0, bias=False))
        if upsample:
            self.pool = weight_norm(nn.ConvTranspose1d(dim_in, dim_in, kernel_size=3, stride=2, groups=dim_in, padding=1, output_padding=1))

    def forward(self, x, s):
        r = F.leaky_relu(self.norm1(x, s), 0.2)
        if self.upsample:
            r = self.pool(r)
        r = self.conv2(F.leaky_relu(self.norm2(self.conv1(r), s), 0.2))
        shortcut = F.interpolate(x, scale_factor=2, mode="nearest") if self.upsample else x
        if self.learned_sc:
            shortcut = self.conv1x1(shortcut)
        return (r + shortcut) * torch.rsqrt(torch.tensor(2.0))


class LinearNorm(nn.Module):
    def __init__(self, d_in, d_out):
        super().__init__()
        self.linear_layer = nn.Linear(d_in, d_out)

    def forward(self, x):
        return self.linear_layer(x)


class Predictor(nn.Module):
    def __init__(self, c):
        super().__init__()
        d, s = c["hidden_dim"], c["style_dim"]
        self.text_encoder = DurationEncoder(s, d, c["n_layer"])
        self.lstm = nn.LSTM(d + s, d // 2, batch_first=True, bidirectional=True)
        self.duration_proj = LinearNorm(d, c["max_dur"])
        self.shared = nn.LSTM(d + s, d // 2, batch_first=True, bidirectional=True)
        self.F0 = self.curve_blocks(d, s)
        self.N = self.curve_blocks(d, s)
        self.F0_proj = nn.Conv1d(d // 2, 1, 1)
        self.N_proj = nn.Conv1d(d // 2, 1, 1)

    @staticmethod
    def curve_blocks(d, s):
        return nn.ModuleList([AdainResBlk1d(d, d, s), AdainResBlk1d(d, d // 2, s, upsample=True),
                              AdainResBlk1d(d // 2, d // 2, s)])

    def f0_blocks(self, x, s):
        for block in self.F0:
            x = block(x, s)
        return x

    def curves(self, en, s):
        """Pitch and energy [1, 2 frames] from the aligned duration features [1, hidden + style, frames]."""
        x, _ = self.shared(en.transpose(-1, -2))
        f0, n = x.transpose(-1, -2), x.transpose(-1, -2)
        for block in self.F0:
            f0 = block(f0, s)
        for block in self.N:
            n = block(n, s)
        return self.F0_proj(f0).squeeze(1), self.N_proj(n).squeeze(1)

    def durations(self, d_en, s, speed):
        x, _ = self.lstm(self.text_encoder(d_en, s))
        return torch.sigmoid(self.duration_proj(x)).sum(dim=-1) / speed


class Decoder(nn.Module):
    """The decoder up to its generator. Its norms carry no affine parameters, as in the published
    checkpoint's training code."""
    def __init__(self, c):
        super().__init__()
        d, s = c["hidden_dim"], c["style_dim"]
        weight_norm = nn.utils.weight_norm
        joined = DECODER_WIDTH + ASR_RESIDUAL + 2
        self.encode = AdainResBlk1d(d + 2, DECODER_WIDTH, s, affine=False)
        self.decode = nn.ModuleList([AdainResBlk1d(joined, DECODER_WIDTH, s, affine=False) for _ in range(3)]
                                    + [AdainResBlk1d(joined, DECODER_OUT, s, upsample=True, affine=False)])
        self.F0_conv = weight_norm(nn.Conv1d(1, 1, kernel_size=3, stride=2, padding=1))
        self.N_conv = weight_norm(nn.Conv1d(1, 1, kernel_size=3, stride=2, padding=1))
        self.asr_res = nn.Sequential(weight_norm(nn.Conv1d(d, ASR_RESIDUAL, kernel_size=1)))

    def body(self, asr, f0_curve, n_curve, s):
        f0 = self.F0_conv(f0_curve.unsqueeze(1))
        n = self.N_conv(n_curve.unsqueeze(1))
        x = self.encode(torch.cat([asr, f0, n], dim=1), s)
        asr_res = self.asr_res(asr)
        joined = True
        for block in self.decode:
            if joined:
                x = torch.cat([x, asr_res, f0, n], dim=1)
            x = block(x, s)
            joined = joined and not block.upsample
        return x


class ChannelNorm(nn.Module):
    def __init__(self, channels):
        super().__init__()
        self.channels = channels
        self.gamma = nn.Parameter(torch.ones(channels))
        self.beta = nn.Parameter(torch.zeros(channels))

    def forward(self, x):
        return F.layer_norm(x.transpose(1, -1), (self.channels,), self.gamma, self.beta, 1e-5).transpose(1, -1)


class TextEncoder(nn.Module):
    """The acoustic side's text encoder, its convolutions weight-normed as published."""
    def __init__(self, c):
        super().__init__()
        d = c["hidden_dim"]
        self.embedding = nn.Embedding(c["n_token"], d)
        self.cnn = nn.ModuleList([
            nn.Sequential(nn.utils.weight_norm(nn.Conv1d(d, d, 5, padding=2)), ChannelNorm(d), nn.LeakyReLU(0.2))
            for _ in range(c["n_layer"])])
        self.lstm = nn.LSTM(d, d // 2, batch_first=True, bidirectional=True)

    def forward(self, ids):
        x = self.embedding(ids).transpose(1, 2)
        for block in self.cnn:
            x = block(x)
        x, _ = self.lstm(x.transpose(1, 2))
        return x.transpose(-1, -2)


def randomise(module, generator):
    with torch.no_grad():
        for name, parameter in module.named_parameters():
            noise = torch.randn(parameter.shape, generator=generator)
            if parameter.dim() > 1:
                parameter.copy_(noise * 1.5 / math.sqrt(parameter.shape[1]))
            else:
                parameter.copy_(noise * 0.2 + (1.0 if name.endswith("weight") else 0.0))


def main():
    folder = sys.argv[1]
    torch.manual_seed(0)
    generator = torch.Generator().manual_seed(28)
    c = CONFIG
    bert = Albert(c["plbert"], c["n_token"])
    bert_encoder = nn.Linear(c["plbert"]["hidden_size"], c["hidden_dim"])
    predictor = Predictor(c)
    text_encoder = TextEncoder(c)
    decoder = Decoder(c)
    for module in (bert, bert_encoder, predictor, text_encoder, decoder):
        randomise(module, generator)
        module.eval()

    parts = {"bert": bert, "bert_encoder": bert_encoder, "predictor": predictor, "text_encoder": text_encoder,
             "decoder": decoder}
    checkpoint = {name: {"module." + key: value for key, value in part.state_dict().items()} for name, part in parts.items()}
    torch.save(checkpoint, os.path.join(folder, "kokoro.pth"))
    with open(os.path.join(folder, "config.json"), "w") as out:
        json.dump(dict(CONFIG, vocab={chr(ord("a") + i): i + 1 for i in range(26)}), out)

    ids = torch.tensor([[0, 5, 17, 3, 22, 9, 31, 1, 14, 0]], dtype=torch.int64)
    ref_s = torch.randn(1, 2 * c["style_dim"], generator=generator)
    speed = 1.25
    with torch.no_grad():
        d_en = bert_encoder(bert(ids))
        prosody_style, acoustic_style = ref_s[:, c["style_dim"]:], ref_s[:, :c["style_dim"]]
        durations = predictor.durations(d_en, prosody_style, speed)
        # Uneven frame counts, forced in so that every token's repetition shows.
        frames = torch.tensor([1, 3, 2, 1, 4, 1, 2, 1, 1, 2])
        indices = torch.repeat_interleave(torch.arange(ids.shape[1]), frames)
        alignment = torch.zeros(ids.shape[1], indices.shape[0])
        alignment[indices, torch.arange(indices.shape[0])] = 1
        asr = text_encoder(ids) @ alignment
        aligned_duration = predictor.text_encoder(d_en, prosody_style).transpose(-1, -2) @ alignment
        f0, energy = predictor.curves(aligned_duration, prosody_style)
        decoded = decoder.body(asr, f0, energy, acoustic_style)
        prosody_in = torch.randn(1, c["hidden_dim"], 7, generator=generator)
        prosody_out = predictor.f0_blocks(prosody_in, ref_s[:, c["style_dim"]:])
        conv = text_encoder.cnn[0][0]
        nn.utils.remove_weight_norm(conv)
        folded = conv.weight.detach().clone()
    np.save(os.path.join(folder, "ids.npy"), ids.numpy().astype(np.int32))
    np.save(os.path.join(folder, "ref_s.npy"), ref_s.numpy())
    np.save(os.path.join(folder, "speed.npy"), np.array([speed], dtype=np.float32))
    np.save(os.path.join(folder, "durations.npy"), durations.numpy())
    np.save(os.path.join(folder, "folded_conv.npy"), folded.numpy())
    np.save(os.path.join(folder, "frames.npy"), frames.numpy().astype(np.int32))
    np.save(os.path.join(folder, "asr.npy"), asr[0].numpy())
    np.save(os.path.join(folder, "prosody_in.npy"), prosody_in[0].numpy())
    np.save(os.path.join(folder, "prosody_out.npy"), prosody_out[0].numpy())
    np.save(os.path.join(folder, "encoding.npy"), d_en[0].numpy())
    np.save(os.path.join(folder, "aligned_duration.npy"), aligned_duration[0].numpy())
    np.save(os.path.join(folder, "f0.npy"), f0[0].numpy())
    np.save(os.path.join(folder, "energy.npy"), energy[0].numpy())
    np.save(os.path.join(folder, "decoded.npy"), decoded[0].numpy())


if __name__ == "__main__":
    main()
