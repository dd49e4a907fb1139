"""A random Kokoro network with the published sizes (text encoder, prosody, decoder and generator), in
the published checkpoint layout, for the synthesis benchmark.

Usage: kokoro_published_model.py <folder>. Writes kokoro.pth, config.json and one voice pack.
"""
import os
import sys

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mlrt", "python"))
import kokoro_generator_reference as generator_reference  # noqa: E402
import kokoro_model_reference as model_reference  # noqa: E402
import kokoro_reference as reference  # noqa: E402

CONFIG = {"n_token": 178, "hidden_dim": 512, "style_dim": 128, "n_layer": 3, "max_dur": 50,
          "plbert": {"hidden_size": 768, "num_attention_heads": 12, "intermediate_size": 2048,
                     "max_position_embeddings": 512, "num_hidden_layers": 12, "embedding_size": 128}}


def published_sizes():
    """Sets the reference decoder's published widths; returns the generator's istftnet sizes."""
    reference.DECODER_WIDTH, reference.ASR_RESIDUAL, reference.DECODER_OUT = 1024, 64, 512
    return dict(generator_reference.ISTFTNET, upsample_initial_channel=512)


def main():
    model_reference.save_network(sys.argv[1], CONFIG, published_sizes(), torch.Generator().manual_seed(82))


if __name__ == "__main__":
    main()
