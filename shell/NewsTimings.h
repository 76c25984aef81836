#pragma once

// The periods of the news panel, in milliseconds. The defaults are the
// program's; tests shorten them with NewsTimings::Scoped before the panel
// is built.
struct NewsTimings
{
    int attempt = 10000; // one download attempt of the page
    int image = 10000; // one image download

    // The periods in force (a copy).
    static NewsTimings Get();
    static void Set(const NewsTimings& timings);

    // Sets periods for the lifetime of the object, then restores the old ones.
    class Scoped
    {
    public:
        explicit Scoped(const NewsTimings& timings);
        ~Scoped();
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        NewsTimings* saved;
    };
};
