"""A whole small random Kokoro network (text side, prosody, decoder and generator) in the published
layout, with one voice, and the audio torch makes for forced frame counts with the given noise.

Usage: kokoro_model_reference.py <folder> [flaw]. KOKORO_STYLE_DIM=128 gives the published style width, which
the published voice packs fit. Writes kokoro.pth, config.json (sizes, "istftnet", vocab),
voices/af_tiny.pt [510, 1, 256], and as .npy: ids, frames, ref_s, phases, noise and audio. A flaw, a
parameter's checkpoint name ("decoder.asr_res.0.bias"), leaves that parameter out, or with "[:-1]"
after it ("predictor.lstm.weight_hh_l0[:-1]") drops its last row; a flawed network is only saved.
"""
import json
import os
import sys

import numpy as np
import torch

import kokoro_generator_reference as generator_reference
import kokoro_reference as reference


def flawed(checkpoint, flaw):
    """The checkpoint with one parameter left out, or its last row dropped when the flaw ends "[:-1]"."""
    narrow = flaw.endswith("[:-1]")
    name = flaw[:-len("[:-1]")] if narrow else flaw
    part, key = name.split(".", 1)
    tensors = checkpoint[part]
    value = tensors.pop("module." + key)
    if narrow:
        tensors["module." + key] = value[:-1].clone()
    return checkpoint


def save_network(folder, c, istftnet, random, flaw=None):
    """Random parts of sizes c, the generator's istftnet, saved as the published checkpoint with its
    config.json and one voice pack of the published shape (with the flaw, as main() reads it);
    returns the parts."""
    os.makedirs(folder, exist_ok=True)
    parts = {"bert": reference.Albert(c["plbert"], c["n_token"]),
             "bert_encoder": torch.nn.Linear(c["plbert"]["hidden_size"], c["hidden_dim"]),
             "predictor": reference.Predictor(c), "text_encoder": reference.TextEncoder(c), "decoder": reference.Decoder(c)}
    for part in parts.values():
        reference.randomise(part, random)
    parts["decoder"].generator = generator_reference.Generator(c["style_dim"], istftnet)
    generator_reference.randomise_generator(parts["decoder"].generator, random)
    for part in parts.values():
        part.eval()
    checkpoint = {name: {"module." + key: value for key, value in part.state_dict().items()} for name, part in parts.items()}
    if flaw:
        checkpoint = flawed(checkpoint, flaw)
    torch.save(checkpoint, os.path.join(folder, "kokoro.pth"))
    with open(os.path.join(folder, "config.json"), "w") as out:
        json.dump(dict(c, istftnet=istftnet, vocab={chr(ord("a") + i): i + 1 for i in range(26)}), out)
    os.makedirs(os.path.join(folder, "voices"), exist_ok=True)
    torch.save(torch.randn(510, 1, 256, generator=random) * 0.1, os.path.join(folder, "voices", "af_tiny.pt"))
    return parts


def main():
    folder = sys.argv[1]
    torch.manual_seed(0)
    random = torch.Generator().manual_seed(77)
    # Room for every id of a small phoneme vocabulary.
    c = dict(reference.CONFIG, n_token=64, style_dim=int(os.environ.get("KOKORO_STYLE_DIM", reference.CONFIG["style_dim"])))
    istftnet = dict(generator_reference.ISTFTNET, upsample_initial_channel=reference.DECODER_OUT)
    flaw = sys.argv[2] if len(sys.argv) > 2 else None
    parts = save_network(folder, c, istftnet, random, flaw)
    if flaw:
        return
    bert, bert_encoder, predictor = parts["bert"], parts["bert_encoder"], parts["predictor"]
    text_encoder, decoder = parts["text_encoder"], parts["decoder"]

    ids = torch.tensor([[0, 5, 17, 3, 22, 9, 1, 0]], dtype=torch.int64)
    frames = torch.tensor([1, 2, 1, 3, 1, 2, 1, 1])
    ref_s = torch.randn(1, 2 * c["style_dim"], generator=random) * 0.5
    phases = torch.zeros(generator_reference.HARMONICS)
    samples = int(frames.sum()) * 2 * decoder.generator.upsample_scale
    noise = torch.randn(1, samples, generator_reference.HARMONICS, generator=random)
    with torch.no_grad():
        prosody_style, acoustic_style = ref_s[:, c["style_dim"]:], ref_s[:, :c["style_dim"]]
        d_en = bert_encoder(bert(ids))
        indices = torch.repeat_interleave(torch.arange(ids.shape[1]), frames)
        alignment = torch.zeros(ids.shape[1], indices.shape[0])
        alignment[indices, torch.arange(indices.shape[0])] = 1
        aligned = predictor.text_encoder(d_en, prosody_style).transpose(-1, -2) @ alignment
        f0, energy = predictor.curves(aligned, prosody_style)
        asr = text_encoder(ids) @ alignment
        x = decoder.body(asr, f0, energy, acoustic_style)
        audio = decoder.generator(x, acoustic_style, f0, phases, noise)[0]
    arrays = {"ids": ids[0].numpy().astype(np.int32), "frames": frames.numpy().astype(np.int32), "ref_s": ref_s[0].numpy(),
              "phases": phases.numpy(), "noise": noise[0].numpy(), "audio": audio.numpy()}
    for name, value in arrays.items():
        np.save(os.path.join(folder, name + ".npy"), value)


if __name__ == "__main__":
    main()
