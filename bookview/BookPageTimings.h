#pragma once

// The periods of the book page, in milliseconds. The defaults are the
// program's; tests shorten them with BookPageTimings::Scoped.
struct BookPageTimings
{
    int detailHint = 500; // from the first selection after the empty-book hint to the field hint

    // The periods in force (a copy).
    static BookPageTimings Get();
    static void Set(const BookPageTimings& timings);

    // Sets periods for the lifetime of the object, then restores the old ones.
    class Scoped
    {
    public:
        explicit Scoped(const BookPageTimings& timings);
        ~Scoped();
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        BookPageTimings* saved;
    };
};
