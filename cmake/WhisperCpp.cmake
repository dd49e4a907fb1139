# whisper.cpp and its ggml, built from source as shared libraries. ggml's CPU backend is built once
# for each x86 instruction-set level (libggml-cpu-haswell.so, -skylakex, -icelake, ...); at start-up the
# program loads the best one the processor runs (mlrt::CpuBackend). whisper.cpp writes every library to
# one folder, build/bin; the programs' run paths name it and the loader looks beside libggml-base there.
# ggml's Vulkan backend (libggml-vulkan.so) is built there too and loaded only when the settings allow a
# graphics card (mlrt::VulkanBackend), so the program starts where no Vulkan driver exists.
# scripts/fetch-whispercpp puts the pinned source in third_party/; -DWHISPER_CPP_DIR= takes another checkout.

set(WHISPER_CPP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/third_party/whisper.cpp" CACHE PATH "whisper.cpp source folder")

if(NOT EXISTS "${WHISPER_CPP_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp source not found in ${WHISPER_CPP_DIR}: run scripts/fetch-whispercpp "
                      "or pass -DWHISPER_CPP_DIR=<checkout>")
endif()

# How ours is built, as NAME=VALUE pairs: set as variables for our own copy below, and handed as -D options
# to the benchmarks' peer built like ours (bench/CMakeLists.txt), so the two cannot drift apart.
set(SCRIVORA_WHISPER_CPP_OPTIONS
  # ggml loads its CPU variants as modules, which share one ggml-base with the program.
  BUILD_SHARED_LIBS=ON GGML_BACKEND_DL=ON GGML_CPU_ALL_VARIANTS=ON
  # The variants, not the build machine, decide the instruction set.
  GGML_NATIVE=OFF
  GGML_OPENMP=ON
  # Tiled f32 matrix products; without them every f32 product (the diarisation convolutions) is one dot
  # product per output element.
  GGML_LLAMAFILE=ON
  GGML_BLAS=OFF GGML_CUDA=OFF GGML_OPENCL=OFF
  WHISPER_CURL=OFF WHISPER_SDL2=OFF
  # -O3 whatever the app's build type: at -O2 GCC leaves ggml's f16 dot-product kernels unrolled by
  # half and whisper.cpp runs at about half speed.
  "CMAKE_C_FLAGS_RELEASE=-O3 -DNDEBUG" "CMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG")

# A function scope keeps these switches away from the project's own targets.
function(scrivora_add_whisper_cpp)
  # whisper.cpp asks for an old CMake policy level; let our plain variables set its options.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  foreach(option IN LISTS SCRIVORA_WHISPER_CPP_OPTIONS)
    string(FIND "${option}" "=" equals)
    string(SUBSTRING "${option}" 0 ${equals} name)
    math(EXPR start "${equals} + 1")
    string(SUBSTRING "${option}" ${start} -1 value)
    set(${name} "${value}")
  endforeach()
  # Only our copy: the benchmarks' peers measure the processor, and the shaders would double their build.
  set(GGML_VULKAN ON)
  # Upstream's warnings are upstream's to mend; without them the build shows only ours.
  string(APPEND CMAKE_C_FLAGS " -w")
  string(APPEND CMAKE_CXX_FLAGS " -w")
  foreach(config DEBUG RELWITHDEBINFO MINSIZEREL)
    set(CMAKE_C_FLAGS_${config} "${CMAKE_C_FLAGS_RELEASE}")
    set(CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_RELEASE}")
  endforeach()
  set(WHISPER_BUILD_TESTS OFF)
  set(WHISPER_BUILD_EXAMPLES OFF)
  set(WHISPER_BUILD_SERVER OFF)
  set(WHISPER_ALL_WARNINGS OFF)
  # libgomp is not built for ThreadSanitizer, whose reports on it would be false; ggml's own threads are.
  if(SCRIVORA_SANITIZE MATCHES "thread")
    set(GGML_OPENMP OFF)
  endif()
  # ccache comes through the compiler launcher set at the top level.
  set(GGML_CCACHE OFF)
  set(GGML_ALL_WARNINGS OFF)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # ggml stamps the enclosing repository's commit into its build; pinning it keeps every commit of
  # ours from recompiling ggml.
  find_program(SCRIVORA_TRUE_PROGRAM true REQUIRED)
  set(GIT_EXE "${SCRIVORA_TRUE_PROGRAM}")
  # SYSTEM: its headers, which our code includes, are not held to our warnings.
  add_subdirectory("${WHISPER_CPP_DIR}" "${CMAKE_BINARY_DIR}/third_party/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
endfunction()

scrivora_add_whisper_cpp()
