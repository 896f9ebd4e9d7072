/*
 * Checks that use_no_gl_integration sets the Qt GL integration variable to none only when it is
 * unset, and leaves a value that is already set; the fixture restores the variable around each
 * test.
 */
#include "base/no_gl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The variable as it was before the test, put back after it.
class GlVariable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because the pointer that getenv returns may not survive a later setenv
    // or unsetenv.
    if (const char* v = getenv(kQtGlIntegrationVariable)) saved_ = v;
  }
  void TearDown() override {
    if (saved_) {
      setenv(kQtGlIntegrationVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kQtGlIntegrationVariable);
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(GlVariable, UnsetBecomesNoneAndAValueTheUserSetStays) {
  unsetenv(kQtGlIntegrationVariable);
  use_no_gl_integration();
  ASSERT_NE(getenv(kQtGlIntegrationVariable), nullptr);
  EXPECT_STREQ(getenv(kQtGlIntegrationVariable), "none");

  setenv(kQtGlIntegrationVariable, "xcb_egl", 1);
  use_no_gl_integration();
  EXPECT_STREQ(getenv(kQtGlIntegrationVariable), "xcb_egl");
}

}  // namespace
