#pragma once

#include "kit/foundation/Result.h"

#include <filesystem>
#include <string>
#include <vector>

/// The parts of a multipart/form-data body: text fields, data and files. Built by the caller
/// before the request starts and read by the network thread afterwards, never changed then.
class MultipartFormData {
public:
    struct Part {
        std::string name;
        std::string data; // the bytes, unless `file` is set
        std::filesystem::path file; // streamed from disk when set
        std::string fileName; // empty for a plain field
        std::string mimeType; // empty for a plain field
    };

    void appendField(std::string name, std::string value);
    void appendPartWithFileData(
        std::string data, std::string name, std::string fileName, std::string mimeType);
    /// Streams the file; fails when it is not a readable regular file. The file name defaults
    /// to the file's own and the type to application/octet-stream.
    [[nodiscard]] Result<void> appendPartWithFileURL(const std::filesystem::path& file, std::string name,
        std::string fileName = {}, std::string mimeType = {});

    void appendPart(Part part) { m_parts.push_back(std::move(part)); }

    const std::vector<Part>& parts() const { return m_parts; }

private:
    std::vector<Part> m_parts;
};
