/*
 * Supplies a fixed pool of prompts and a bounded random choice from it. draw takes its randomness
 * from the caller's function, asking first for a category index and then for a prompt index, while
 * generator offers a per-thread source that such a function can wrap. Category numbers are
 * positions in the pool, so the number one draw returns can be passed as previousCategory to the
 * next.
 */
#include "ai/CQ7Surprise.h"

namespace
{
// Bounds the loop in draw, which would not end with a source that keeps giving the previous
// category.
constexpr int kMaxRedraws = 3;
}

namespace CQ7Surprise
{
const juce::Array<Category>& pool()
{
    static const juce::Array<Category> categories (std::initializer_list<Category> {
        { "Bass",
          { "deep dub reggae sub with slow attack", "aggressive neuro reese wobble bass", "warm 70s finger funk bass",
            "acid 303 squelch bassline", "clean modern house bass, short release" } },
        { "Lead",
          { "soaring analog saw lead with unison", "bright FM sync lead, cutting mix",
            "expressive portamento mono lead, singing vibrato", "aggressive trance supersaw lead",
            "smooth 80s synth pop lead" } },
        { "Pad",
          { "lush cinematic analog pad with slow swell", "ethereal vapor pad with shimmer", "warm vintage string pad",
            "dreamy wide chorus pad, long release", "dark evolving drone pad with movement" } },
        { "Pluck",
          { "nylon guitar pluck, intimate and warm", "crystal bell pluck with short decay",
            "koto style plucked string, natural body", "bright harp pluck with air",
            "FM electric piano style pluck" } },
        { "Bell",
          { "glassy FM bell with long sparkling tail", "tubular bell, metallic and clean", "detuned music box bell",
            "additive church bell with rich harmonics", "soft vibraphone bell with tremolo" } },
        { "Organ",
          { "classic hammond organ with drawbars", "smooth church organ pad with chorus",
            "70s prog rock tonewheel organ", "additive cathedral organ, grand and wide",
            "warm jazz club organ, slow leslie" } },
        { "Keys",
          { "warm FM electric piano, smooth and jazzy", "bright tine electric piano with chorus",
            "upright felt piano, mellow", "lofi tape saturated electric piano",
            "clav style keys, funky and percussive" } },
        { "Perc",
          { "metallic mallet percussion, wood-like", "tuned marimba hit with natural release",
            "808 style tonal percussion", "sharp electro stab, short punchy", "glitchy electro percussive hit" } },
        { "Texture",
          { "ambient pad with deep evolving texture", "cinematic shimmer wash with long reverb",
            "ethereal choir bed, slowly breathing", "frozen glass shimmer cloud, additive bell",
            "dark cinematic drone with slow filter sweep" } },
        { "FX",
          { "sci-fi riser sweep with filter motion", "cinematic impact hit with long tail", "alien modulated drone FX",
            "whoosh transition with noise sweep", "dystopian glitch FX, broken robot" } },
    });
    return categories;
}

Draw draw (int previousCategory, const DrawSource& nextInt)
{
    const auto& categories = pool();
    Draw out;
    out.category = nextInt (categories.size());
    // With previousCategory 2, the values 2, 2, 7 and 4 cost two redraws and give category 7,
    // Perc, and its fifth prompt. After the last redraw a repeat is accepted; for an even source
    // over ten categories that is one draw in 10,000.
    for (int redraws = 0; out.category == previousCategory && redraws < kMaxRedraws; ++redraws)
        out.category = nextInt (categories.size());
    // Tested before getReference, which needs a valid index. The caller then gets the out-of-range
    // number with an empty prompt.
    if (! juce::isPositiveAndBelow (out.category, categories.size()))
        return out;
    const auto& prompts = categories.getReference (out.category).prompts;
    out.prompt = prompts[nextInt (prompts.size())];
    return out;
}

juce::Random& generator()
{
    // One generator per thread needs no lock, as long as the reference stays on the thread that
    // asked for it.
    thread_local juce::Random random;
    return random;
}
} // namespace CQ7Surprise
