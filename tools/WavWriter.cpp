/*
 * Builds the complete WAV image in memory, with the header sizes worked out from the frame count,
 * then puts it on disk through a temporary file.
 */
#include "WavWriter.h"

namespace WavWriter
{
bool writeStereoFloat (const juce::File& file, const std::vector<float>& left, const std::vector<float>& right,
                       double sampleRate)
{
    // With channels of unequal length the surplus of the longer one is dropped.
    const auto frames = (juce::uint32) std::min (left.size(), right.size());
    const juce::uint32 channels = 2, bytesPerSample = 4;
    const juce::uint32 dataBytes = frames * channels * bytesPerSample;
    const auto rate = (juce::uint32) std::lround (sampleRate);

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // Counts everything after this field: the WAVE tag, then the fmt, fact and data chunks with
    // their 8-byte headers. One frame gives 4 + 26 + 12 + 16 = 58.
    out.writeInt ((int) (4 + (8 + 18) + (8 + 4) + (8 + dataBytes)));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (18);
    out.writeShort (3); // IEEE float
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * channels * bytesPerSample));
    out.writeShort ((short) (channels * bytesPerSample));
    out.writeShort ((short) (bytesPerSample * 8));
    out.writeShort (0); // no extension
    out.write ("fact", 4);
    out.writeInt (4);
    out.writeInt ((int) frames);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (juce::uint32 i = 0; i < frames; ++i)
    {
        out.writeFloat (left[i]);
        out.writeFloat (right[i]);
    }

    // A failed write returns before the target is touched.
    juce::TemporaryFile temp (file);
    if (! temp.getFile().replaceWithData (out.getData(), out.getDataSize()))
        return false;
    return temp.overwriteTargetFileWithTemporary();
}
} // namespace WavWriter
