#pragma once
// Joins the audio types (Sound, Song, Movie) to the resource registry, which lives in a lower
// layer and cannot make them itself. Called by the sound and music managers' constructors,
// before the registry reads res.xml; calling it again does nothing.
#include "engine/audio/Movie.h"
#include "engine/audio/Song.h"
#include "engine/audio/Sound.h"
#include "engine/resources/Resources.h"

template <>
struct ResourceTraits<Sound> {
    static const int TypeCode = Resource_Sound;
    static bool Load(Sound& sound, const StringDyn& path);
    static void Suspend(Sound& sound) { sound.DeleteBuffer(); }
    static bool IsValid(const Sound& sound) { return sound.IsValid(); }
    static bool Reload(Sound& sound, const StringDyn& path) { return Load(sound, path); }
};

// Songs are opened by the music manager from the registered path; the registry never loads one.
template <>
struct ResourceTraits<Song> {
    static const int TypeCode = Resource_Song;
    static bool Load(Song&, const StringDyn&) { return false; }
    static void Suspend(Song& song) { song.Close(); }
    static bool IsValid(const Song& song) { return song.IsOpen(); }
    static bool Reload(Song& song, const StringDyn& path) { return song.OpenPath(path.CStr()); }
};

template <>
struct ResourceTraits<Movie> {
    static const int TypeCode = Resource_Movie;
    static bool Load(Movie& movie, const StringDyn& path) { return movie.Open(path.CStr()); }
    static void Suspend(Movie& movie) { movie.Close(); }
    static bool IsValid(const Movie& movie) { return movie.IsOpen(); }
    static bool Reload(Movie& movie, const StringDyn& path) { return movie.Open(path.CStr()); }
};

void RegisterAudioResources();
