// Placeholder translation unit so the platform library exists before its modules land.
namespace IPlatform { int g_linked = 0; }
