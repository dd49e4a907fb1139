"""A random Kokoro network with the published sizes (text encoder, prosody, decoder and generator), in
the published checkpoint layout, for the synthesis benchmark.

Usage: kokoro_spec_model.py <folder>. Writes kokoro.pth, config.json and one voice pack.
"""
import json
import os
import sys

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mlrt", "python"))
import kokoro_generator_reference as generator_reference  # noqa: E402
import kokoro_reference as reference  # noqa: E402

CONFIG = {"n_token": 178, "hidden_dim": 512, "style_dim": 128, "n_layer": 3, "max_dur": 50,
          "plbert": {"hidden_size": 768, "num_attention_heads": 12, "intermediate_size": 2048,
                     "max_position_embeddings": 512, "num_hidden_layers": 12, "embedding_size": 128}}


def main():
    folder = sys.argv[1]
    reference.DECODER_WIDTH, reference.ASR_RESIDUAL, reference.DECODER_OUT = 1024, 64, 512
    random = torch.Generator().manual_seed(82)
    c = CONFIG
    parts = {"bert": reference.Albert(c["plbert"], c["n_token"]),
             "bert_encoder": torch.nn.Linear(c["plbert"]["hidden_size"], c["hidden_dim"]),
             "predictor": reference.Predictor(c), "text_encoder": reference.TextEncoder(c), "decoder": reference.Decoder(c)}
    for part in parts.values():
        reference.randomise(part, random)
    istftnet = dict(generator_reference.ISTFTNET, upsample_initial_channel=512)
    parts["decoder"].generator = generator_reference.Generator(c["style_dim"], istftnet)
    generator_reference.randomise_generator(parts["decoder"].generator, random)
    checkpoint = {name: {"module." + key: value for key, value in part.state_dict().items()} for name, part in parts.items()}
    torch.save(checkpoint, os.path.join(folder, "kokoro.pth"))
    with open(os.path.join(folder, "config.json"), "w") as out:
        json.dump(dict(c, istftnet=istftnet, vocab={chr(ord("a") + i): i + 1 for i in range(26)}), out)
    os.makedirs(os.path.join(folder, "voices"), exist_ok=True)
    torch.save(torch.randn(510, 1, 256, generator=random) * 0.1, os.path.join(folder, "voices", "af_bench.pt"))


if __name__ == "__main__":
    main()
