"""A small random Kokoro network in the published checkpoint layout, at the published style width (so
the published voice-pack layout fits) and position count (so chunks of the published token counts fit),
for the memory benchmark.

Usage: kokoro_small_model.py <folder>. Writes kokoro.pth, config.json and one voice pack.
"""
import os
import sys

import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "mlrt", "python"))
import kokoro_generator_reference as generator_reference  # noqa: E402
import kokoro_model_reference as model_reference  # noqa: E402
import kokoro_reference as reference  # noqa: E402

CONFIG = dict(reference.CONFIG, n_token=64, style_dim=128,
              plbert=dict(reference.CONFIG["plbert"], max_position_embeddings=512))


def main():
    istftnet = dict(generator_reference.ISTFTNET, upsample_initial_channel=reference.DECODER_OUT)
    model_reference.save_network(sys.argv[1], CONFIG, istftnet, torch.Generator().manual_seed(5))


if __name__ == "__main__":
    main()
