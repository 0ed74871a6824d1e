// A graphics backend that wraps a real one and fails on demand, so the
// shell's GL failure paths run for real against Mesa: no context, a context
// that cannot be made current once, a drawable that gets no storage, contexts
// that share no textures.
#pragma once

#include <memory>
#include <utility>

#include "platform/gl/EAGLContext.h"

namespace testing_support {

struct GLFaults {
    //! Creating a context fails while set.
    bool failCreate = false;
    //! The next make-current of any context fails, once.
    bool failMakeCurrent = false;
    //! Storage from a layer gets no pixels while set: the framebuffer is
    //! incomplete.
    bool emptyDrawable = false;
    //! The contexts share no textures while set: a present goes through the
    //! CPU, as where a driver cannot share.
    bool unshared = false;
};

class FaultyGraphics final : public platform::GraphicsBackend {
  public:
    explicit FaultyGraphics(platform::GraphicsBackend& real) : real_(real) {}

    GLFaults faults;

    std::unique_ptr<platform::GLContextImpl> createContext() override {
        if (faults.failCreate) {
            return nullptr;
        }
        auto context = real_.createContext();
        return context ? std::make_unique<Context>(std::move(context), faults) : nullptr;
    }
    void clearCurrent() override { real_.clearCurrent(); }

  private:
    class Context final : public platform::GLContextImpl {
      public:
        Context(std::unique_ptr<platform::GLContextImpl> real, GLFaults& faults)
            : real_(std::move(real)), faults_(faults) {}
        bool makeCurrent() override {
            return !std::exchange(faults_.failMakeCurrent, false) && real_->makeCurrent();
        }
        bool drawableStorage(int width, int height) override {
            return !faults_.emptyDrawable && real_->drawableStorage(width, height);
        }
        bool sharesTextures() const override {
            return !faults_.unshared && real_->sharesTextures();
        }

      private:
        std::unique_ptr<platform::GLContextImpl> real_;
        GLFaults& faults_;
    };

    platform::GraphicsBackend& real_;
};

}  // namespace testing_support
