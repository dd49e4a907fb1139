/*
 * Runs AudioDeviceService::listMicrophones on known inputs and compares what is left.
 * FakeAudioInputs supplies a fixed list in the first two tests; the last one passes no provider,
 * so the machine's own inputs go through the filter.
 */
#include "model/AudioDeviceService.h"

#include "FakeAudioInputs.h"

#include <gtest/gtest.h>

TEST(AudioDeviceService, KeepsUsableDevicesInReportedOrder)
{
    // An input is dropped on its id or its name: "Aggregate-4711" goes although its name is
    // "Studio Inputs". "Team Mic" stays, so "team" alone is not enough to match.
    const FakeAudioInputs inputs({
        {"alsa_input.usb-Blue_Yeti-00.analog-stereo", "Yeti Stereo Microphone"},
        {"ZoomAudioDevice", "ZoomAudioDevice"},
        {"teams_virtual", "Microsoft Teams Audio"},
        {"team-mic", "Team Mic"},
        {"Aggregate-4711", "Studio Inputs"},
        {"alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo"},
        {"zoom-h4n", "H4n Zoom Recorder"},
    });
    EXPECT_EQ(AudioDeviceService::listMicrophones(inputs),
              (QList<AudioDevice>{
                  {"alsa_input.usb-Blue_Yeti-00.analog-stereo", "Yeti Stereo Microphone"},
                  {"team-mic", "Team Mic"},
                  {"alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo"},
              }));
}

TEST(AudioDeviceService, OnlyVirtualOrAggregateInputsGiveAnEmptyList)
{
    // Upper case makes no difference, and a match in the middle of an id counts, as in
    // "my.AGGREGATE.device".
    const FakeAudioInputs inputs({
        {"zoom", "ZOOM Audio"},
        {"ms-teams", "MICROSOFT TEAMS AUDIO"},
        {"my.AGGREGATE.device", "Desk"},
    });
    EXPECT_TRUE(AudioDeviceService::listMicrophones(inputs).isEmpty());
    EXPECT_TRUE(AudioDeviceService::listMicrophones(FakeAudioInputs({})).isEmpty());
}

TEST(AudioDeviceService, SystemInputsComeFromTheSoundServerWithoutFailing)
{
    // No sound server is needed here: whatever the machine offers passes through the same filter.
    for (const AudioDevice& device : AudioDeviceService::listMicrophones())
        EXPECT_TRUE(AudioDeviceService::isUsableMicrophone(device)) << device.id.toStdString();
}
