// The program: options, start-up (which begins the match), intro and main loop; it ends through normal_exit or fatal_exit.
#include "main/main_local.h"
#include "system/system.h"
#include "draw/draw.h"
#include "game/game.h"
#include "intro/intro.h"
#include "replay/replay.h"

#include <cstring>

int main(int argc, char *argv[])
{
    if (argc == 3 && strcmp(argv[1], "--export-map") == 0)
        return export_map_command(argv[2], stdout, stderr);
    online_command_line(&argc, argv);
    replay_command_line(argc, argv);
    init_game();
    if (play_intro) {
        // Its own title tells a watching program that loading is over.
        set_window_title("Quarrix (intro)");
        if (run_intro(back_buffer, fade_buffer) != 0)
            fatal_exit("Not enough memory while playing intro.\n");
        end_if_stopped();
        clear_bitmap(back_buffer);
        clear_bitmap(fade_buffer);
    }
    online_begin();
    replay_begin();
    run_main_loop();
    replay_end();
    online_end();
    end_if_stopped();
    normal_exit();
}
END_OF_MAIN()
