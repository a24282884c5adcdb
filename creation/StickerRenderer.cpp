/*
 * Wraps the express engine behind the StickerRenderer interface and passes each call straight
 * through; makeExpressStickerRenderer hands out a fresh engine-backed renderer on every call.
 */
#include "creation/StickerRenderer.h"

#include "engine/PXExpressInterface.h"

namespace {

class ExpressStickerRenderer final : public StickerRenderer {
public:
    bool LoadExpressFile(const std::vector<std::shared_ptr<UIImage>>& images,
        const std::filesystem::path& templatePath, const std::filesystem::path& headMaskPath) override {
        m_engine.LoadExpressFile(images, templatePath, headMaskPath);
        // The engine's own load call is not checked; success is read afterwards as its load result
        // being equal to PXZepaForge::Read.
        return m_engine.loadResult() == PXZepaForge::Read;
    }
    int getResultCount() const override { return m_engine.getResultCount(); }
    int getDeltaTime() const override { return m_engine.getDeltaTime(); }
    std::shared_ptr<UIImage> getResultData(int index) const override { return m_engine.getResultData(index); }

private:
    PXExpressInterface m_engine;
};

} // namespace

std::unique_ptr<StickerRenderer> makeExpressStickerRenderer() {
    return std::make_unique<ExpressStickerRenderer>();
}
