/*
 * Holds the out-of-line parts of the speech constants: the table of known voices and the check on
 * a voice id's form.
 */
#include "TtsConstants.h"

#include "mlrt/kokoro/KokoroVoiceFiles.h"

namespace marlowave {

// The header fixes the size at 54, so a new voice needs that number raised too; a shorter list
// would still compile and end in empty names.
const std::array<std::string_view, 54> TtsConstants::availableVoices{
    "af_alloy", "af_aoede", "af_bella", "af_heart", "af_jessica", "af_kore", "af_nicole", "af_nova", "af_river",
    "af_sarah", "af_sky", "am_adam", "am_echo", "am_eric", "am_fenrir", "am_liam", "am_michael", "am_onyx",
    "am_puck", "am_santa", "bf_alice", "bf_emma", "bf_isabella", "bf_lily", "bm_daniel", "bm_fable", "bm_george",
    "bm_lewis", "ef_dora", "em_alex", "em_santa", "ff_siwis", "hf_alpha", "hf_beta", "hm_omega", "hm_psi",
    "if_sara", "im_nicola", "jf_alpha", "jf_gongitsune", "jf_nezumi", "jf_tebukuro", "jm_kumo", "pf_dora",
    "pm_alex", "pm_santa", "zf_xiaobei", "zf_xiaoni", "zf_xiaoxiao", "zf_xiaoyi", "zm_yunjian", "zm_yunxi",
    "zm_yunxia", "zm_yunyang"};

// The table above is not consulted, so a true answer does not mean the voice is listed.
bool TtsConstants::isValidVoiceId(std::string_view voice)
{
    return mlrt::KokoroVoiceFiles::isValidVoiceId(std::string(voice));
}

}
