/*
 * Runs a capture session whose own serial queue reads camera frames on a timer while it runs. Each
 * tick takes the first input's frame, passes it to the frame watcher, then to every video data
 * output, which queues it for its delegate on the delegate's queue. A generation counter ties each
 * timer to one run, so a stop or restart makes older timers do nothing. Stills read the session's
 * current frame on the still output's own queue and encode it as a JPEG tagged with the
 * connection's orientation. Inputs, outputs and the watcher sit under the session mutex and are
 * copied out before use, so no callback runs with the lock held.
 */
#include "kit/media/AVCaptureSession.h"

#include "kit/coregraphics/CGImage.h"
#include "kit/dispatch/Clock.h"
#include "kit/imagecodec/ImageCodec.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr double kStillQuality = 0.9;

// The still is tagged rather than turned: a portrait connection gives Right, a landscape-right one
// Up, the sensor's own layout.
ImageOrientation stillOrientation(AVCaptureVideoOrientation orientation) {
    // The sensor lies a quarter turn anticlockwise of a portrait scene.
    switch (orientation) {
    case AVCaptureVideoOrientation::Portrait:
        return ImageOrientation::Right;
    case AVCaptureVideoOrientation::PortraitUpsideDown:
        return ImageOrientation::Left;
    case AVCaptureVideoOrientation::LandscapeRight:
        return ImageOrientation::Up;
    case AVCaptureVideoOrientation::LandscapeLeft:
        return ImageOrientation::Down;
    }
    // Reached only by an int cast to the enum outside its four values; it is treated as portrait.
    return ImageOrientation::Right;
}

} // namespace

Result<std::shared_ptr<AVCaptureDeviceInput>> AVCaptureDeviceInput::deviceInputWithDevice(
    std::shared_ptr<AVCaptureDevice> device) {
    if (!device) return makeError("camera", "no device");
    // Connection is checked only here; a device that disconnects later makes currentFrame return
    // null instead.
    if (!device->isConnected())
        return makeError("camera", "device " + device->uniqueID() + " is not connected");
    return std::make_shared<AVCaptureDeviceInput>(std::move(device));
}

void AVCaptureVideoDataOutput::setSampleBufferDelegate(
    std::weak_ptr<AVCaptureVideoDataOutputSampleBufferDelegate> delegate,
    std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
    m_queue = std::move(queue);
}

std::shared_ptr<AVCaptureVideoDataOutputSampleBufferDelegate>
AVCaptureVideoDataOutput::sampleBufferDelegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

std::shared_ptr<DispatchQueue> AVCaptureVideoDataOutput::sampleBufferCallbackQueue() const {
    std::lock_guard lock(m_mutex);
    return m_queue;
}

void AVCaptureVideoDataOutput::deliver(const CMSampleBuffer& sample) {
    auto connection = connectionWithMediaType(AVMediaTypeVideo);
    auto queue = sampleBufferCallbackQueue();
    // Nothing is queued without a queue, an enabled connection and a live delegate; the delegate
    // is held weakly, so destroying it elsewhere stops delivery here.
    if (!queue || !connection->isEnabled() || !sampleBufferDelegate()) return;
    // The flag marks a frame queued and not yet finished. Example: a delegate taking 60 ms with
    // ticks every 40 ms finds it set at the next tick and counts a drop. With discarding off the
    // frame is queued anyway.
    if (m_inFlight.exchange(true)) {
        if (m_discardsLate) {
            ++m_dropped;
            return;
        }
    }
    std::weak_ptr<AVCaptureVideoDataOutput> weak = weak_from_this();
    // The block holds the output weakly and its own copy of the sample, so a released output is
    // not kept alive by queued frames.
    queue->async([weak, sample, connection] {
        auto self = weak.lock();
        if (!self) return;
        // The delegate is read again: one cleared meanwhile gets no more frames.
        if (auto delegate = self->sampleBufferDelegate())
            delegate->captureOutputDidOutputSampleBuffer(*self, sample, *connection);
        // Cleared only after the delegate returns, so the next frame is accepted once this one is
        // done.
        self->m_inFlight = false;
    });
}

void AVCaptureStillImageOutput::captureStillImageAsynchronouslyFromConnection(
    std::shared_ptr<AVCaptureConnection> connection, Handler handler) {
    // Locked now from the weak pointer; the block's copy keeps the session alive until the still
    // is taken.
    auto session = this->session();
    m_queue->async([session, connection, handler = std::move(handler)] {
        auto frame = session && session->isRunning() ? session->currentFrame() : nullptr;
        if (!frame) {
            handler(std::nullopt, makeError("camera", "no running camera to take a still from"));
            return;
        }
        const auto orientation
            = connection ? connection->videoOrientation() : AVCaptureVideoOrientation::Portrait;
        auto bitmap = frame->createBitmap();
        auto jpeg = bitmap ? ImageCodec::encodeJPEG(*bitmap, kStillQuality, stillOrientation(orientation))
                           : Result<std::vector<uint8_t>>(makeError("camera", "frame has no pixels"));
        if (!jpeg) {
            handler(std::nullopt, jpeg.error());
            return;
        }
        CMSampleBuffer sample;
        sample.jpegData = std::make_shared<const std::vector<uint8_t>>(std::move(*jpeg));
        // The aperture is the frame's sensor-layout size, not the oriented one; still samples
        // carry jpegData and no imageBuffer.
        sample.cleanAperture = CGRectMake(0, 0, frame->width(), frame->height());
        sample.presentationTime = Clock::current().now();
        handler(sample, std::nullopt);
    });
}

std::shared_ptr<const std::vector<uint8_t>> AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(
    const CMSampleBuffer& sample) {
    return sample.jpegData;
}

AVCaptureSession::~AVCaptureSession() {
    // Pending timer blocks hold only a weak pointer, so they return once the session is gone.
    m_running = false;
}

bool AVCaptureSession::canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const {
    std::lock_guard lock(m_mutex);
    // One camera at a time, as the phone allows.
    return input && m_inputs.empty();
}

void AVCaptureSession::addInput(const std::shared_ptr<AVCaptureDeviceInput>& input) {
    if (!canAddInput(input)) return;
    std::lock_guard lock(m_mutex);
    m_inputs.push_back(input);
}

void AVCaptureSession::removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input) {
    std::lock_guard lock(m_mutex);
    std::erase(m_inputs, input);
}

std::vector<std::shared_ptr<AVCaptureDeviceInput>> AVCaptureSession::inputs() const {
    std::lock_guard lock(m_mutex);
    return m_inputs;
}

bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCaptureOutput>& output) const {
    std::lock_guard lock(m_mutex);
    // Duplicates are rejected by pointer identity.
    return output && std::find(m_outputs.begin(), m_outputs.end(), output) == m_outputs.end();
}

void AVCaptureSession::addOutput(const std::shared_ptr<AVCaptureOutput>& output) {
    if (!canAddOutput(output)) return;
    output->attach(weak_from_this());
    std::lock_guard lock(m_mutex);
    m_outputs.push_back(output);
}

std::vector<std::shared_ptr<AVCaptureOutput>> AVCaptureSession::outputs() const {
    std::lock_guard lock(m_mutex);
    return m_outputs;
}

void AVCaptureSession::startRunning() {
    // A second start does nothing. Example: start (run 1), stop (2), start (3): a run-1 tick still
    // queued sees 3 and returns.
    if (m_running.exchange(true)) return;
    scheduleTick(++m_generation);
}

void AVCaptureSession::stopRunning() {
    if (!m_running.exchange(false)) return;
    ++m_generation;
    std::shared_ptr<DispatchTimer> tick;
    {
        std::lock_guard lock(m_mutex);
        // The timer is taken under the lock and cancelled outside it.
        tick = std::move(m_tick);
    }
    if (tick) tick->cancel();
}

void AVCaptureSession::scheduleTick(uint64_t generation) {
    std::weak_ptr<AVCaptureSession> weak = weak_from_this();
    // Each tick schedules the next, so a slow frame delays the following one instead of letting
    // ticks pile up.
    auto tick = m_queue->after(kFrameInterval, [weak, generation] {
        auto self = weak.lock();
        if (!self || self->m_generation != generation || !self->m_running) return;
        self->deliverFrame();
        self->scheduleTick(generation);
    });
    std::lock_guard lock(m_mutex);
    // A stop that came meanwhile took the previous timer; this one goes too.
    if (m_generation != generation) {
        tick->cancel();
        return;
    }
    m_tick = std::move(tick);
}

std::shared_ptr<const CVPixelBuffer> AVCaptureSession::currentFrame() const {
    auto all = inputs();
    // Only the first input counts; a disconnected device yields null, which deliverFrame treats as
    // no frame while ticks go on.
    if (all.empty() || !all.front()->device()->isConnected()) return nullptr;
    return all.front()->device()->nextFrame();
}

void AVCaptureSession::setFrameWatcher(
    std::function<void(const std::shared_ptr<const CVPixelBuffer>&)> watcher) {
    std::lock_guard lock(m_mutex);
    m_watcher = std::move(watcher);
}

bool AVCaptureSession::deliverFrame() {
    if (!m_running) return false;
    auto frame = currentFrame();
    if (!frame) return false;
    CMSampleBuffer sample;
    sample.imageBuffer = frame;
    sample.cleanAperture = CGRectMake(0, 0, frame->width(), frame->height());
    sample.presentationTime = Clock::current().now();
    std::function<void(const std::shared_ptr<const CVPixelBuffer>&)> watcher;
    {
        std::lock_guard lock(m_mutex);
        watcher = m_watcher;
    }
    // Runs on the caller's thread: the session queue for timer ticks, the caller's own thread for
    // direct calls.
    if (watcher) watcher(frame);
    for (const auto& output : outputs())
        if (auto video = std::dynamic_pointer_cast<AVCaptureVideoDataOutput>(output)) video->deliver(sample);
    return true;
}
