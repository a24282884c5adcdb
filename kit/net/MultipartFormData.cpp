/*
 * Collects multipart parts in order, each a named field, in-memory file data or a file path. File
 * parts default to the generic binary MIME type, and path parts are checked for readability when
 * added.
 */
#include "kit/net/MultipartFormData.h"

#include "kit/foundation/Log.h"

#include <fstream>
#include <system_error>

void MultipartFormData::appendField(std::string name, std::string value) {
    Part part;
    part.name = std::move(name);
    part.data = std::move(value);
    m_parts.push_back(std::move(part));
}

void MultipartFormData::appendPartWithFileData(
    std::string data, std::string name, std::string fileName, std::string mimeType) {
    Part part;
    part.name = std::move(name);
    part.data = std::move(data);
    part.fileName = std::move(fileName);
    // An empty MIME type becomes "application/octet-stream".
    part.mimeType = mimeType.empty() ? "application/octet-stream" : std::move(mimeType);
    m_parts.push_back(std::move(part));
}

Result<void> MultipartFormData::appendPartWithFileURL(
    const std::filesystem::path& file, std::string name, std::string fileName, std::string mimeType) {
    std::error_code error;
    // The file must be a regular file that opens now. The temporary stream closes at once; only
    // the path is stored, not the contents.
    if (!std::filesystem::is_regular_file(file, error) || !std::ifstream(file)) {
        logWarning("http", "multipart: cannot read " + file.string());
        return makeError("http", "multipart: cannot read " + file.string());
    }
    Part part;
    part.name = std::move(name);
    part.file = file;
    // Without a file name the path's last component is used: "/tmp/photo.jpg" gives "photo.jpg".
    part.fileName = fileName.empty() ? file.filename().string() : std::move(fileName);
    part.mimeType = mimeType.empty() ? "application/octet-stream" : std::move(mimeType);
    m_parts.push_back(std::move(part));
    return {};
}
