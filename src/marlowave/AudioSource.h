#pragma once

namespace marlowave {

// Which of the batch manager's decoder states a call uses.
enum class AudioSource { microphone, system };

}
