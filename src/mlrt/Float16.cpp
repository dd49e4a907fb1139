#include "Float16.h"

#include <ggml.h>

namespace mlrt {

uint16_t floatToHalf(float value)
{
    return ggml_fp32_to_fp16(value);
}

float halfToFloat(uint16_t value)
{
    return ggml_fp16_to_fp32(value);
}

}
