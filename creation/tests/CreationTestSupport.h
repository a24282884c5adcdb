#pragma once

// A fresh sandbox home and bundle (with the built face models) for each creation test, solid
// test images, and a fake sticker renderer that counts what it renders.

#include "creation/StickerRenderer.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/media/FaceModels.h"
#include "kit/uikit/UIImage.h"
#include "tests/support/SandboxTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline std::shared_ptr<UIImage> solidImage(int width, int height, uint32_t argb = 0xff3366cc,
    double scale = 1, UIImageOrientation orientation = UIImageOrientation::Up) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), argb);
    return UIImage::imageWithCGImage(
        CGImage::createWithPixels(std::move(pixels), width, height), scale, orientation);
}

class CreationTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // The face models in their built forms: without them the first face found in a process
        // reads the model file itself, a second in a test that is not about the models.
        for (const std::filesystem::path model :
            {media::ShapeModel::defaultCompactPath(), media::FaceDetectorModel::defaultCompactPath()}) {
            std::error_code ignored; // a tree without the bundle reads the model file instead
            std::filesystem::create_symlink(testBundleDir() / model.filename(), model, ignored);
        }
        CoreDataStack::cleanUp();
    }
    void TearDown() override {
        CoreDataStack::cleanUp();
        SandboxTest::TearDown();
    }

    /// Three head masks and their engine mask images.
    void writeHeadMasks(int count = 3) {
        Value list = Value::array();
        for (int i = 1; i <= count; ++i) {
            Value entry = Value::dict();
            entry["HeadMask"] = "headMask_loading_0" + std::to_string(i) + ".png";
            entry["HeadMask_HistoryHead"] = "headMask_history_0" + std::to_string(i) + ".png";
            list.append(std::move(entry));
            auto png = UIImagePNGRepresentation(*solidImage(4, 4));
            std::ofstream(bundle() / ("img_headMask_0" + std::to_string(i) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
        ASSERT_TRUE(PropertyList::writeFile(bundle() / "HeadMask.plist", list));
    }

    /// A packet manifest with stickers named "<id>_<i>.efc".
    static Value packetManifest(const std::string& id, int stickers, const std::string& path = "/nowhere") {
        Value manifest = Value::dict();
        manifest["ID"] = id;
        manifest["Name"] = "packet " + id;
        manifest["Path"] = path;
        Value list = Value::array();
        for (int i = 0; i < stickers; ++i) {
            Value entry = Value::dict();
            entry["File"] = id + "_" + std::to_string(i) + ".efc";
            list.append(std::move(entry));
        }
        manifest["Stickers"] = std::move(list);
        return manifest;
    }

    /// The bundle's built-in manifest with packets of the given sizes, ids "b0", "b1", ...
    void writeBuiltInPackets(const std::vector<int>& sizes) {
        Value list = Value::array();
        for (size_t p = 0; p < sizes.size(); ++p) {
            std::string id = "b";
            id += std::to_string(p);
            Value manifest = packetManifest(id, sizes[p]);
            manifest.mutableDict().erase("Path");
            list.append(std::move(manifest));
        }
        ASSERT_TRUE(PropertyList::writeFile(bundle() / "StickerPacket.plist", list));
    }
};

/// What the fake renderers of one test did, shared by all of them; any thread.
struct FakeRenderLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> renders; // template file name -> count
    std::vector<std::string> order;
    int frames {3};
    // While held, renders wait at their start (to catch a worker in the middle of a sticker).
    bool holding {false};
    int waiting {0};

    void hold() {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            holding = false;
        }
        changed.notify_all();
    }
    /// False when fewer renders are held after the real-time bound (a hang guard, not a timing).
    bool waitForHeld(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return waiting >= count; });
    }
    int total() {
        std::lock_guard lock(mutex);
        int sum = 0;
        for (const auto& [name, count] : renders)
            sum += count;
        return sum;
    }
};

/// Gives frames of solid 8 x 8 images, delay 7, and logs each render.
class FakeStickerRenderer final : public StickerRenderer {
public:
    explicit FakeStickerRenderer(std::shared_ptr<FakeRenderLog> log)
        : m_log(std::move(log)) { }

    bool LoadExpressFile(const std::vector<std::shared_ptr<UIImage>>& images,
        const std::filesystem::path& templatePath, const std::filesystem::path&) override {
        std::unique_lock lock(m_log->mutex);
        ++m_log->waiting;
        m_log->changed.notify_all();
        m_log->changed.wait(lock, [&] { return !m_log->holding; });
        --m_log->waiting;
        std::string name = templatePath.filename().string();
        ++m_log->renders[name];
        m_log->order.push_back(name);
        m_count = images.size() == 6 ? m_log->frames : 0;
        return true;
    }
    int getResultCount() const override { return m_count; }
    int getDeltaTime() const override { return 7; }
    std::shared_ptr<UIImage> getResultData(int index) const override {
        if (index < 0 || index >= m_count) return nullptr;
        return solidImage(8, 8, 0xff000000u | static_cast<uint32_t>(index * 40));
    }

private:
    std::shared_ptr<FakeRenderLog> m_log;
    int m_count {0};
};

inline StickerRendererFactory fakeRendererFactory(const std::shared_ptr<FakeRenderLog>& log) {
    return [log] { return std::make_unique<FakeStickerRenderer>(log); };
}
