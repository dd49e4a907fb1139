/*
 * Keeps the table of converters, from subcommand name to function, and looks entries up by name.
 * Input and output paths go straight to the chosen function, whose Status is the result.
 * Supporting another format takes one more row here.
 */
#include "ModelConverters.h"

#include "diarisation/DiarisationConverter.h"
#include "kokoro/KokoroConverter.h"
#include "parakeet/ParakeetConverter.h"
#include "vad/SileroVadConverter.h"
#include "whisper/WhisperConverter.h"

namespace mlrt {

const std::vector<ModelConverter>& modelConverters()
{
    // Built once, on the first call, and kept until the program ends, so pointers to its entries
    // stay valid. The struct holds plain function pointers, so a lambda in a row must capture
    // nothing.
    static const std::vector<ModelConverter> converters{
        {"kokoro", "a Kokoro checkpoint (.pth, config.json and voices/ beside it) to kokoro_21_5s, kokoro_21_15s, vocab_index.json and voices/",
         KokoroConverter::convert},
        {"parakeet", "a Parakeet TDT ggml file to Preprocessor, Encoder, Decoder, JointDecision and parakeet_vocab.json",
         ParakeetConverter::convert},
        {"pyannote-segmentation",
         "pyannote's segmentation checkpoint to pyannote_segmentation and speaker-diarization-offline/Segmentation",
         DiarisationConverter::convertSegmentation},
        {"wespeaker", "the WeSpeaker ResNet34 checkpoint to wespeaker_v2 and speaker-diarization-offline/FBank and Embedding",
         DiarisationConverter::convertEmbedding},
        {"pyannote-plda",
         "a folder holding xvec_transform.npz and plda.npz to speaker-diarization-offline/PldaRho and plda-parameters.json",
         DiarisationConverter::convertPlda},
        {"silero-vad", "a Silero VAD ggml file to silero-vad-unified-256ms-v6.0.0", SileroVadConverter::convert},
        {"whisper", "a whisper.cpp model file to MelSpectrogram, AudioEncoder, TextDecoder and the tokenizer",
         [](const std::string& input, const std::string& output) { return WhisperConverter::convert(input, output); }},
    };
    return converters;
}

const ModelConverter* findModelConverter(const std::string& name)
{
    // Compares the text exactly, case included; an unknown name gives nullptr, which the caller
    // has to check.
    for (const ModelConverter& converter : modelConverters())
        if (name == converter.name)
            return &converter;
    return nullptr;
}

}
