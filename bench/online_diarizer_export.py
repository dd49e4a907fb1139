"""Random segmentation and embedding networks for the online diariser benchmark: their checkpoints, which
mlrt converts, and ONNX exports of the same networks, which onnxruntime runs. The exported embedding
takes audio and a frame mask, as the online embedding model does, with the filter bank computed in the
graph; it is checked against the reference filter bank before export."""
import math
import os
import sys

import torch
import torch.nn.functional as F
import torchaudio.compliance.kaldi as kaldi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mlrt", "python"))
import diarisation_reference as reference  # noqa: E402

WINDOW, SHIFT, FFT, BINS = 400, 160, 512, 257


class EmbeddingFromAudio(torch.nn.Module):
    def __init__(self, network):
        super().__init__()
        self.network = network
        t = torch.arange(WINDOW, dtype=torch.float64)[:, None]
        k = torch.arange(BINS, dtype=torch.float64)[None, :]
        angle = 2 * math.pi * t * k / FFT
        self.register_buffer("cos", torch.cos(angle).float())
        self.register_buffer("sin", torch.sin(angle).float())
        self.register_buffer("window", torch.hamming_window(WINDOW, periodic=False, alpha=0.54, beta=0.46).float())
        banks, _ = kaldi.get_mel_banks(80, FFT, 16000.0, 20.0, 0.0, 100.0, -500.0, 1.0)
        self.register_buffer("mel", F.pad(banks, (0, 1)).T.contiguous().float())

    def forward(self, waveform, mask):
        frames = (waveform * 32768.0).unfold(-1, WINDOW, SHIFT)
        frames = frames - frames.mean(-1, keepdim=True)
        frames = frames - 0.97 * torch.cat([frames[..., :1], frames[..., :-1]], -1)
        frames = frames * self.window
        power = (frames @ self.cos) ** 2 + (frames @ self.sin) ** 2
        features = torch.clamp(power @ self.mel, min=torch.finfo(torch.float32).eps).log()
        features = features - features.mean(1, keepdim=True)
        return self.network.resnet(features, mask)


def main(out):
    torch.manual_seed(11)
    with torch.no_grad():
        segmentation = reference.PyanNet().eval()
        torch.save(reference.lightning(segmentation.state_dict()), os.path.join(out, "segmentation.bin"))
        torch.onnx.export(segmentation, torch.zeros(1, 1, 160000), os.path.join(out, "segmentation.onnx"),
                          input_names=["audio"], output_names=["segments"], opset_version=14)
        embedding = reference.WeSpeaker().eval()
        torch.save(reference.lightning(embedding.state_dict()), os.path.join(out, "embedding.bin"))
        fromAudio = EmbeddingFromAudio(embedding).eval()
        audio = reference.audio(1)
        mask = reference.masks(1)
        ours = fromAudio(audio, mask)
        theirs = embedding.resnet(reference.fbank(audio), mask)
        gap = float((ours - theirs).abs().max() / theirs.abs().max())
        if gap > 1e-3:
            sys.exit("the exported filter bank differs from the reference by %g" % gap)
        torch.onnx.export(fromAudio, (audio, mask), os.path.join(out, "embedding.onnx"),
                          input_names=["waveform", "mask"], output_names=["embedding"], opset_version=14)


if __name__ == "__main__":
    main(sys.argv[1])
