int unstamped = 0;
