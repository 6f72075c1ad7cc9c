#include "motion/Smoothing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <opencv2/video/tracking.hpp>

#include <gtest/gtest.h>

namespace {

// The filter state is single precision; one float32 rounding of the value.
constexpr double kFloat32Relative = 1.0 / (1 << 23);
// The smoother solves the innovation covariance by Cholesky where OpenCV's own correct uses an
// SVD; the two round differently, by a few float32 steps of the value after many samples.
constexpr double kSolverRelative = 2.0 * kFloat32Relative;
// The noise is the steep end of I_x(3, 1/2) of a jump measured from those outputs.
constexpr double kNoiseTolerance = 1e-6;

// Closed form of I_x(3, 1/2): with u = sqrt(1 - x), 1 - 15/8 (u - 2u^3/3 + u^5/5).
double IncompleteBeta3Half(double x) {
    const double u = std::sqrt(1.0 - x);
    return 1.0 - 15.0 / 8.0 * (u - 2.0 * u * u * u / 3.0 + std::pow(u, 5) / 5.0);
}

// A filter set up as the session sets up its smoothers.
class KalmanSmoothing : public testing::Test {
  protected:
    KalmanSmoothing() {
        filter.alpha = 3.0f;
        filter.beta = 0.5f;
        filter.scale = 2.0;
    }

    double SmoothA(double a) {
        double outA = 0.0;
        double outB = 0.0;
        EXPECT_EQ(filter.Smooth(a, 0.0, outA, outB), 0) << filter.LastError();
        return outA;
    }

    CKalmanSmoothing filter;
};

TEST(Smoothing, BaseClassPassesValuesThrough) {
    CSmoothing pass;
    EXPECT_EQ(pass.name, "None");
    EXPECT_EQ(pass.SetState(5.0, 6.0), 0);
    EXPECT_EQ(pass.Reset(5.0, 6.0, 1.0), 0);
    for (double v : {0.0, -17.25, 1e9, 0.1}) {
        double outA = 0.0;
        double outB = 0.0;
        EXPECT_EQ(pass.Smooth(v, v * 2.0, outA, outB), 0);
        EXPECT_EQ(outA, v);
        EXPECT_EQ(outB, v * 2.0);
    }
}

TEST(Smoothing, IncompleteBetaValues) {
    struct Case {
        double a, b, x, expected;
    };
    const Case cases[] = {
        {3.0, 0.5, 0.0, 0.0},
        {3.0, 0.5, 1.0, 1.0},
        {3.0, 0.5, 1.5, 0.0},
        {3.0, 0.5, -0.5, 0.0},
        {3.0, 0.5, 0.01, IncompleteBeta3Half(0.01)},
        {3.0, 0.5, 0.1, IncompleteBeta3Half(0.1)},
        {3.0, 0.5, 0.5, IncompleteBeta3Half(0.5)},
        // Above (a + 1) / (a + b + 2) the symmetric form is evaluated instead.
        {3.0, 0.5, 0.9, IncompleteBeta3Half(0.9)},
        {3.0, 0.5, 0.999, IncompleteBeta3Half(0.999)},
        // I_x(a, 1) = x^a and I_x(1, 1) = x, on both sides of the switch point.
        {2.0, 1.0, 0.3, 0.09},
        {2.0, 1.0, 0.9, 0.81},
        {1.0, 1.0, 0.25, 0.25},
        {0.5, 0.5, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "I_" << c.x << "(" << c.a << ", " << c.b << ")");
        // The continued fraction stops at a 3e-7 step; a few of those plus the float32 result.
        EXPECT_NEAR(IncompleteBeta(c.a, c.b, c.x), c.expected, 1e-6 + 1e-5 * c.expected);
    }
}

TEST_F(KalmanSmoothing, ConstantInputAfterResetComesBackUnchanged) {
    EXPECT_EQ(filter.name, "Kalman");
    for (double v : {0.0, 12.5, -371.8125, 4096.75}) {
        SCOPED_TRACE(v);
        ASSERT_EQ(filter.Reset(v, 0.0, 1.0), 0);
        for (int n = 0; n < 50; ++n) {
            ASSERT_NEAR(SmoothA(v), v, std::fabs(v) * kFloat32Relative) << "sample " << n;
        }
    }
}

TEST_F(KalmanSmoothing, ProcessNoiseFollowsTheJumpAgainstTheStrength) {
    struct Case {
        double fractionOfScale;
        double expectedNoise;
    };
    const Case cases[] = {
        {0.0, 0.0},
        {0.001, 0.0},  // about 3e-12: under the floor, so no noise at all
        {0.1, IncompleteBeta3Half(0.1) / 100.0},  // about 0.00000325
        {0.5, IncompleteBeta3Half(0.5) / 100.0},  // about 0.000498
        {1.0, 0.01},
        {7.0, 0.01},  // beyond the strength the noise stays at its maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fractionOfScale);
        ASSERT_EQ(filter.Reset(0.0, 0.0, 1.0), 0);
        EXPECT_EQ(filter.ProcessNoise(0), 1.0f);
        for (double sign : {1.0, -1.0}) {
            ASSERT_EQ(filter.Reset(0.0, 0.0, 1.0), 0);
            SmoothA(sign * c.fractionOfScale * filter.scale);
            EXPECT_NEAR(filter.ProcessNoise(0), c.expectedNoise, 1e-5 * c.expectedNoise);
            EXPECT_EQ(filter.ProcessNoise(1), 0.0f);  // b did not move
        }
    }
}

TEST_F(KalmanSmoothing, ScaleZeroMakesEveryChangeAFullJump) {
    filter.scale = 0.0;
    ASSERT_EQ(filter.Reset(3.0, 0.0, 1.0), 0);
    SmoothA(3.0);
    EXPECT_EQ(filter.scale, 1e-10);
    EXPECT_EQ(filter.ProcessNoise(0), 0.0f);  // no change, no noise
    SmoothA(3.001);
    EXPECT_EQ(filter.ProcessNoise(0), 0.01f);
}

TEST_F(KalmanSmoothing, DampsJitterButFollowsRealMoves) {
    ASSERT_EQ(filter.Reset(100.0, 0.0, 1.0), 0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.02, 0.02);  // 1% of the strength
    // Right after the reset the noise is large and the first samples pass almost unfiltered.
    for (int n = 0; n < 20; ++n) {
        SmoothA(100.0 + jitter(rng));
    }
    double worst = 0.0;
    for (int n = 0; n < 200; ++n) {
        worst = std::max(worst, std::fabs(SmoothA(100.0 + jitter(rng)) - 100.0));
    }
    EXPECT_LT(worst, 0.004);  // a fifth of the input's jitter

    // A real move of ten times the strength: the sample of the jump still uses the old, tiny
    // noise, so the output lags; from then on it closes in within a few frames.
    const double first = SmoothA(120.0);
    EXPECT_LT(first, 101.0);
    double out = first;
    for (int n = 0; n < 30; ++n) {
        out = SmoothA(120.0);
    }
    EXPECT_NEAR(out, 120.0, 0.5);
}

// The smoother's filter steps against OpenCV's own predict/correct on a filter set up the same
// way and fed the same noise schedule: jitter, real moves in both directions, a re-seed.
TEST_F(KalmanSmoothing, MatchesOpenCvKalmanFilterStepByStep) {
    cv::KalmanFilter ref(4, 4, 0, CV_32F);
    cv::setIdentity(ref.transitionMatrix);
    ref.measurementMatrix = cv::Scalar(0);
    ref.measurementMatrix.at<float>(0, 0) = 1.0f;
    ref.measurementMatrix.at<float>(1, 1) = 1.0f;
    cv::setIdentity(ref.processNoiseCov, cv::Scalar(1e-30));
    cv::setIdentity(ref.measurementNoiseCov, cv::Scalar(0.1));
    cv::setIdentity(ref.errorCovPost, cv::Scalar(0.1));
    ref.statePre = cv::Scalar(0);
    ref.statePost = cv::Scalar(0);
    cv::Mat z(4, 1, CV_32F);
    double lastA = 0.0;
    double lastB = 0.0;
    auto noise = [&](double delta) {
        const double q =
            IncompleteBeta(filter.alpha, filter.beta, std::min(delta / filter.scale, 1.0)) / 100.0;
        return q < 1e-10 ? 0.0f : static_cast<float>(q);
    };
    auto resetBoth = [&](double a, double b) {
        ASSERT_EQ(filter.Reset(a, b, 1.0), 0);
        for (cv::Mat* m : {&ref.statePre, &ref.statePost}) {
            m->at<float>(0) = static_cast<float>(a);
            m->at<float>(1) = static_cast<float>(b);
        }
        ref.processNoiseCov.at<float>(0, 0) = 1.0f;
        ref.processNoiseCov.at<float>(1, 1) = 1.0f;
        z = cv::Scalar(0);
        z.at<float>(0) = static_cast<float>(a);
        z.at<float>(1) = static_cast<float>(b);
        ref.correct(z);
        lastA = a;
        lastB = b;
    };

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    resetBoth(100.0, -40.0);
    for (int n = 0; n < 400; ++n) {
        if (n == 250) {
            resetBoth(-20.0, 5.0);
        }
        // Steps of a tenth, once and ten times the strength, in both directions.
        const double level = (n / 50) % 2 ? 100.0 + 0.2 * (n / 100) + 20.0 * (n / 150) : 100.0;
        const double a = level + jitter(rng);
        const double b = -40.0 - 2.0 * ((n / 30) % 2) + jitter(rng);
        SCOPED_TRACE(testing::Message() << "sample " << n);

        const cv::Mat& predicted = ref.predict();
        const double p0 = predicted.at<float>(0);
        const double p1 = predicted.at<float>(1);
        ref.processNoiseCov.at<float>(0, 0) = noise(std::fabs(lastA - a));
        ref.processNoiseCov.at<float>(1, 1) = noise(std::fabs(lastB - b));
        z.at<float>(0) = static_cast<float>(a);
        z.at<float>(1) = static_cast<float>(b);
        z.at<float>(2) = static_cast<float>(a - p0);
        z.at<float>(3) = static_cast<float>(b - p1);
        const cv::Mat& corrected = ref.correct(z);
        lastA = corrected.at<float>(0);
        lastB = corrected.at<float>(1);

        double outA = 0.0;
        double outB = 0.0;
        ASSERT_EQ(filter.Smooth(a, b, outA, outB), 0) << filter.LastError();
        ASSERT_NEAR(outA, lastA, std::fabs(lastA) * kSolverRelative);
        ASSERT_NEAR(outB, lastB, std::fabs(lastB) * kSolverRelative);
        ASSERT_NEAR(filter.ProcessNoise(0), ref.processNoiseCov.at<float>(0, 0), kNoiseTolerance);
    }
}

TEST_F(KalmanSmoothing, SetStateMovesTheEstimateWithoutNoise) {
    ASSERT_EQ(filter.Reset(0.0, 0.0, 0.0), 0);
    ASSERT_EQ(filter.SetState(50.0, 0.0), 0);
    // The jump is measured from the new state, so it counts as none.
    EXPECT_NEAR(SmoothA(50.0), 50.0, 50.0 * kFloat32Relative);
    EXPECT_EQ(filter.ProcessNoise(0), 0.0f);
}

TEST_F(KalmanSmoothing, NonFiniteInputIsRefusedAndStateKept) {
    ASSERT_EQ(filter.Reset(10.0, 0.0, 1.0), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        double outA = 0.0;
        double outB = 0.0;
        EXPECT_EQ(filter.Smooth(bad, 0.0, outA, outB), 1);
        EXPECT_FALSE(filter.LastError().empty());
        EXPECT_TRUE(std::isnan(bad) ? std::isnan(outA) : outA == bad);  // passed through
        EXPECT_EQ(filter.Smooth(0.0, bad, outA, outB), 1);
        EXPECT_EQ(filter.Reset(bad, 0.0, 1.0), 1);
        EXPECT_EQ(filter.Reset(0.0, 0.0, bad), 1);
        EXPECT_EQ(filter.SetState(bad, 0.0), 1);
    }
    // The estimate survived: the next good sample continues from 10.
    EXPECT_NEAR(SmoothA(10.0), 10.0, 10.0 * kFloat32Relative);
    EXPECT_TRUE(filter.LastError().empty());
}

}  // namespace
