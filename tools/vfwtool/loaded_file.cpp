/*
 * Reads and parses a container file once, keeping the decrypted payload beside the content parsed
 * from it. ContainerBytes can later rebuild the file's encrypted bytes from that same payload for
 * hashing or checking.
 */
#include "tools/vfwtool/loaded_file.h"

#include "common/bytes.h"

std::optional<LoadedFile> LoadFile(const std::string& path, std::string& fault) {
    ContainerFile file = ReadContainerFile(path);
    // Any status other than success returns the reader's fault text unchanged.
    if (file.status != kStatusSuccess) {
        fault = file.fault;
        return std::nullopt;
    }
    auto content = ParsePayload(file.payload, fault);
    if (!content) return std::nullopt;
    // ParsePayload accepted the payload, so it holds at least its first word.
    const std::uint16_t kind = ReadU16(*file.payload, 0);
    return LoadedFile{std::move(file.payload), kind, std::move(*content)};
}

std::vector<std::uint8_t> ContainerBytes(const LoadedFile& file) {
    const std::vector<std::uint8_t>& payload = *file.payload;  // whole blocks: ReadContainerFile checked
    // The two checksum bytes come first, low byte first, followed by the encrypted payload; for
    // example, a sum of 0x1234 is stored as the bytes 0x34, 0x12.
    std::vector<std::uint8_t> bytes(2 + payload.size());
    EncryptBlocks(payload.data(), bytes.data() + 2, payload.size());
    const std::uint16_t sum = ContainerChecksum(std::span(bytes).subspan(2));
    bytes[0] = static_cast<std::uint8_t>(sum);
    bytes[1] = static_cast<std::uint8_t>(sum >> 8);
    return bytes;
}
